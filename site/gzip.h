/* gzip, member by member, on a thread of its own: libdeflate takes a
 * member whole when it fits what is held in memory, and zlib, a piece at
 * a time, any other. The thread reads the file itself and hands back
 * batches of whole members, each with where its members begin in the
 * file. */
#ifndef GZIP_H
#define GZIP_H

struct gzip;

/* The decompressed bytes a batch holds: a member up to this size is taken
 * whole by libdeflate. */
enum { GZIP_BATCH = 4 << 20 };

/* What a batch holds: len bytes of whole members (a member too large for
 * a batch is given in parts, a batch each), marks of them beginning at
 * data[markpos[i]], the markoff[i]-th byte of the file; read, the bytes
 * read from the file for it. Then, maybe, a member lost (why, at the
 * offset at), or the end of the file (ended; err, its errno if it ended
 * in a read error). */
struct gzbatch {
	char *data;
	int len;
	int marks;
	int *markpos;
	long long *markoff;
	long long read;
	const char *lost;
	long long at;
	int ended, err;
};

/* The first bytes of a gzip member (deflate method). */
int isgzip(const char *p, int n);
/* read(), again when interrupted. */
int readsome(int fd, char *p, int n);
/* Decompress fd, whose first n bytes (at most 16) are already in head. */
struct gzip *gzipopen(int fd, const char *head, int n);
/* The next batch, waited for; NULL once the one that ended is taken. It
 * stays the reader's, and the next, until gziptaken(); its data, of
 * GZIP_BATCH bytes, may be swapped for another buffer of that size. */
struct gzbatch *gzipbatch(struct gzip *gz);
void gziptaken(struct gzip *gz);
/* Stop the thread, wherever it is, and free all. */
void gzipclose(struct gzip *gz);

#endif
