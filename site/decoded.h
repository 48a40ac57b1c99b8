/* What a thread decompressing a file (gzip.cpp, zstd.cpp) hands its
 * reader: batches of whole members or frames, each with where they begin
 * in the file. */
#ifndef DECODED_H
#define DECODED_H

#include <errno.h>
#include <unistd.h>

/* The decompressed bytes a batch holds. */
enum { DECODED_BATCH = 4 << 20 };

/* What a batch holds: len bytes of whole members or frames (one too large
 * for a batch is given in parts, a batch each), marks of them beginning
 * at data[markpos[i]], the markoff[i]-th byte of the file; read, the
 * bytes read from the file for it. Then, maybe, one lost (why, at the
 * offset at), or the end of the file (ended; err, its errno if it ended
 * in a read error). */
struct decoded {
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

/* read(), again when interrupted. */
static inline int
readsome(int fd, char *p, int n)
{
	while ((n = read(fd, p, n)) < 0 && errno == EINTR)
		;
	return n;
}

#endif
