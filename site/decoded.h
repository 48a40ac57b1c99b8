/* A thread decompressing a file (gzip.cpp, zstd.cpp), and what it hands
 * its reader: batches of whole members or frames, each with where they
 * begin in the file, a few made ahead of the reader. Crawls write a record
 * a member or frame: the thread may share those of a batch out to helpers
 * of its own, each decompressing some of them in place. */
#ifndef DECODED_H
#define DECODED_H

#include <errno.h>
#include <pthread.h>
#include <unistd.h>

enum {
	DECODED_BATCH = 4 << 20,	/* the decompressed bytes a batch holds */
	DECODED_MARKS = 4096,		/* members or frames a batch holds, at most */
	DECODED_IN = 4 << 20,		/* compressed bytes held: a larger one streams */
	DECODED_AHEAD = 3,		/* batches, the reader's among them */
	DECODED_HELPERS = 63,		/* threads helping the decoder's, at most */
	/* What decode() may give but bytes: */
	DECODED_LOST = -2,		/* one was lost: lost, lostat say */
	DECODED_FULL = -4,		/* the next does not fit a batch begun */
	DECODED_END = -5,		/* the end of the file */
};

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
	int inpart;		/* the lost one was given in part: said where it stops */
	int ended, err;
};

/* A member or frame shared out: len bytes of the file at the offset at,
 * decompressed to size bytes at pos in the batch; ok once it is, whole. */
struct piece {
	long long at;
	int len, pos, size, ok;
};

/* The thread, its batches and the bytes it has read. A decoder of a
 * format begins with one, and fills a batch as fill() says. */
struct decoder {
	struct decoded batches[DECODED_AHEAD];
	int first, full;	/* the oldest batch; how many are ready */
	int stop;		/* the reader is done with the file */
	int over;		/* the reader has had the last batch */
	pthread_mutex_t lock;
	pthread_cond_t changed;
	pthread_t thread;
	/* Decompress into out, at most room bytes: the count (0 is no
	 * loss: an empty member, a frame passed over), DECODED_LOST,
	 * DECODED_FULL when the next does not fit room and room is not all
	 * of a batch, DECODED_END, or -1 on a read error (errno). A count
	 * with lost set is what came whole before a cut, and then the loss.
	 * *begins: the offset in the file of the member or frame whose
	 * output starts out, or -1. */
	int (*decode)(struct decoder *d, char *out, int room, long long *begins);
	/* Free the format's own, once the thread is done. */
	void (*end)(struct decoder *d);
	/* Of decoderspread(): the i-th piece of work, by worker w (0, the
	 * thread; 1 to helpers, a helper). */
	void (*work)(struct decoder *d, int i, int w);
	int marksroom;		/* marks the batch being made may still take */

	/* The helpers, and the work shared out: n pieces, next the next
	 * to take, done those done. */
	int helpers, started;	/* and of them, started */
	int fewer;		/* one could not be started */
	pthread_t *helper;
	pthread_mutex_t worklock;
	pthread_cond_t workchanged;
	int workers, workn, worknext, workdone, workquit;
	/* Pieces decompressed by the helpers into keptout and after: the
	 * first kept are whole, next is the next to give. */
	struct piece *pieces;
	int kept, next;
	char *keptout;

	/* The thread's own: in[ilo, ihi) is read and not yet decoded. */
	int fd, ieof;
	int err;		/* the read error that ended the file, if one did */
	char *in;
	int ilo, ihi;
	long long ibase;	/* the offset in the file of in[0] */
	long long read;		/* bytes read for the batch being made */
	const char *lost;	/* what decode() lost, and where */
	long long lostat;
	int inpart;		/* of it, a part was given before */
};

/* Begin decompressing fd, whose first n bytes (at most 16) are in head,
 * on a thread of d's own, with helpers threads more (decoderhelpers();
 * d->work set first when there are any). */
void decoderopen(struct decoder *d, int fd, const char *head, int n, int helpers);
/* The next batch, waited for; NULL once the one that ended is taken. It
 * stays the reader's, and the next, until decodertaken(); its data, of
 * DECODED_BATCH bytes, may be swapped for another buffer of that size. */
struct decoded *decoderbatch(struct decoder *d);
void decodertaken(struct decoder *d);
/* Stop the thread, wherever it is, and free all (d too). */
void decoderclose(struct decoder *d);
/* Of the thread: do pieces [0, n) of d->work, decompressing into out on,
 * on the helpers and on the thread, and wait for all of them; keep those
 * whole before the first that is not: their count. */
int decoderspread(struct decoder *d, char *out, int n);
/* Of the thread: are there helpers, and cores for them (fewer decoders
 * at work than the run's threads)? */
int decodershare(struct decoder *d);
/* Of the thread: the next piece kept, if it begins at ilo and is to go at
 * out: its size, passed over in what is held; else -1, and none kept. */
int decodertake(struct decoder *d, char *out, long long *begins);
/* Of the thread: hold half of DECODED_IN ahead, short of the end, so that
 * pieces can be found. */
void decoderahead(struct decoder *d);
/* Of the thread: read more, moving what is held to the front; 0 at the
 * end or once the reader is done. A read error is an end, its errno kept
 * in err, said once what is held is decompressed. */
int decodermore(struct decoder *d);

/* Of the thread: go on at the next member or frame from in[from] on,
 * where begins() says one does given need bytes; what is passed over is
 * lost as junk, unless junk is NULL (it was a lost one's). */
void decoderresync(struct decoder *d, int from, const char *junk, int (*begins)(const char *, int),
    int need);
/* Of the thread: the member or frame at the offset at is lost, for why;
 * reading goes on at the next one after its first byte. made: what of it
 * came whole before a cut, given before the loss is said (0 of a damaged
 * one: what it decoded to is not to be trusted); given: a part of it went
 * in an earlier batch. Returns made, for decode() to return. */
int decoderlose(struct decoder *d, const char *why, long long at, int made, int given,
    int (*begins)(const char *, int), int need);

/* The helpers a file is given when a run has threads threads: the
 * decoder's own thread is one of them. */
static inline int
decoderhelpers(int threads)
{
	return threads <= 1 ? 0 : threads - 1 > DECODED_HELPERS ? DECODED_HELPERS : threads - 1;
}

/* read(), again when interrupted. */
static inline int
readsome(int fd, char *p, int n)
{
	while ((n = read(fd, p, n)) < 0 && errno == EINTR)
		;
	return n;
}

#endif
