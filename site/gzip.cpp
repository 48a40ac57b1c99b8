/*
 * A thread of its own decompresses, a batch of members at a time, so that
 * the reader counts one batch while the next is decompressed. What was
 * lost goes with its batch, and the reader says it in its place.
 */
#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <unistd.h>

#include <libdeflate.h>
#include <zlib.h>

#include "cut.h"
#include "gzip.h"
#include "say.h"
#include "source.h"

enum {
	IN_SIZE = 16 << 20,	/* compressed bytes held: a larger member streams */
	IN_MIN = 1 << 20,	/* held before a member is tried, short of the end */
	READ_SIZE = 4 << 20,
	BATCH = 8 << 20,	/* decompressed bytes a batch holds */
	BATCHES = 4,
	DONE = -4,		/* decode(): the batch has no room for the member */
};

/* What the thread gives the reader: whole members, and after them, maybe,
 * what was lost (lost, at) or the end (ended; err, if it was an error). */
struct batch {
	char data[BATCH];
	int len;
	int marks;
	int markpos[BATCH_MARKS];
	long long markoff[BATCH_MARKS];
	const char *lost;
	long long at;
	int ended, err;
};
static struct batch batches[BATCHES];
static int first, full;		/* the oldest batch; how many are ready */
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static pthread_t thread;
static int running, over;	/* the thread runs; has given its last batch */

/* Of the thread: what decode() lost. */
static const char *lost;
static long long lostat;

static char gin[IN_SIZE];
static int ilo, ihi;		/* gin[ilo, ihi) is read and not yet decoded */
static long long ibase;		/* the offset in the file of gin[0] */
static int ieof, fd;

static struct libdeflate_decompressor *whole;
static z_stream zs;
static int streaming;		/* zlib has the member at memberat */
static long long memberat;

static const char damaged[] = "damaged gzip member";
static const char cutshort[] = "the file ends inside this gzip member";
static const char junk[] = "junk between gzip members";

int
isgzip(const char *p, int n)
{
	return n >= 3 && p[0] == '\x1f' && p[1] == '\x8b' && p[2] == 8;
}

/* Read more, moving what is held to the front: 0 at the end, -1 on error. */
static int
more(void)
{
	int n;

	if (ieof)
		return 0;
	if (ilo > 0) {
		memmove(gin, gin + ilo, ihi - ilo);
		ibase += ilo;
		ihi -= ilo;
		ilo = 0;
	}
	if (ihi == IN_SIZE)
		return 1;	/* held full: the caller streams */
	if ((n = readsome(fd, gin + ihi, IN_SIZE - ihi < READ_SIZE ? IN_SIZE - ihi : READ_SIZE)) < 0)
		return -1;
	if (n == 0)
		ieof = 1;
	ihi += n;
	return n;
}

/* Go on at the next member from gin[from] on; what is passed over is
 * said to be junk, unless it is a lost member's. */
static void
resync(int from, int quiet)
{
	const char *p;

	if (!quiet) {
		lost = junk;
		lostat = ibase + ilo;
	}
	for (ilo = from;;) {
		for (p = gin + ilo; (p = (const char *)memchr(p, 0x1f, gin + ihi - p)) != NULL; p++)
			if (isgzip(p, gin + ihi - p) || gin + ihi - p < 3)
				break;
		if (p != NULL && isgzip(p, gin + ihi - p)) {
			ilo = p - gin;
			return;
		}
		/* A member may begin in the last bytes held. */
		ilo = p != NULL ? p - gin : ihi;
		if (more() <= 0) {
			ilo = ihi;
			return;
		}
	}
}

/* The member zlib has, on into out: given whole, or lost. */
static int
stream(char *out, int room)
{
	int r, n;

	zs.next_out = (Bytef *)out;
	zs.avail_out = room;
	for (;;) {
		if (ilo == ihi && (n = more()) <= 0) {
			if (n < 0)
				return -1;
			r = Z_BUF_ERROR;
			break;
		}
		zs.next_in = (Bytef *)gin + ilo;
		zs.avail_in = ihi - ilo;
		r = inflate(&zs, Z_NO_FLUSH);
		ilo = (char *)zs.next_in - gin;
		if (r == Z_STREAM_END) {
			streaming = 0;
			inflateEnd(&zs);
			return room - zs.avail_out;
		}
		if (r != Z_OK && r != Z_BUF_ERROR)
			break;
		if (zs.avail_out == 0)
			return room;	/* larger than the window: given in part */
	}
	streaming = 0;
	inflateEnd(&zs);
	lost = r == Z_BUF_ERROR ? cutshort : damaged;
	lostat = memberat;
	if (memberat + 1 >= ibase)
		resync(memberat + 1 - ibase, 1);
	else
		resync(ilo, 1);
	return GAP;
}

/* Decompress into out, at most room bytes: the count; 0 at the end, -1
 * on a read error, GAP when a member was lost, DONE when the next member
 * does not fit room and room is not all of a batch. *begins: the offset
 * of the member whose output starts out, or -1. */
static int
decode(char *out, int room, long long *begins)
{
	size_t in, made;
	int r;

	*begins = -1;
	for (;;) {
		if (streaming)
			return stream(out, room);
		if (ihi - ilo < IN_MIN && !ieof && more() < 0)
			return -1;
		if (ilo == ihi)
			return 0;
		if (!isgzip(gin + ilo, ihi - ilo)) {
			resync(ilo + 1, 0);
			return GAP;
		}
		r = libdeflate_gzip_decompress_ex(whole, gin + ilo, ihi - ilo, out, room, &in, &made);
		if (r == LIBDEFLATE_SUCCESS) {
			*begins = ibase + ilo;
			ilo += in;
			return made;
		}
		/* Not all of it held yet? */
		if (r == LIBDEFLATE_BAD_DATA && !ieof && (ilo > 0 || ihi < IN_SIZE)) {
			if (more() < 0)
				return -1;
			continue;
		}
		/* Too large to take whole, damaged or cut short: zlib tells,
		 * given a whole batch, so that a member is lost whole. */
		if (room < BATCH)
			return DONE;
		memset(&zs, 0, sizeof zs);
		if (inflateInit2(&zs, 15 + 16) != Z_OK)
			fatal("zlib");
		streaming = 1;
		*begins = memberat = ibase + ilo;
	}
}

/* The thread: batch after batch, to the end. */
static void *
decoder(void *)
{
	struct batch *b;
	long long begins;
	int n;

	for (;;) {
		pthread_mutex_lock(&lock);
		while (full == BATCHES)
			pthread_cond_wait(&changed, &lock);
		b = &batches[(first + full) % BATCHES];
		pthread_mutex_unlock(&lock);
		b->len = b->marks = b->ended = 0;
		b->lost = NULL;
		while (b->marks < BATCH_MARKS && b->len < BATCH) {
			n = decode(b->data + b->len, BATCH - b->len, &begins);
			if (n == DONE)
				break;
			if (n == GAP) {
				b->lost = lost;
				b->at = lostat;
				lost = NULL;
				break;
			}
			if (n <= 0) {
				b->ended = 1;
				b->err = n < 0 ? errno : 0;
				break;
			}
			if (begins >= 0) {
				b->markpos[b->marks] = b->len;
				b->markoff[b->marks++] = begins;
			}
			b->len += n;
		}
		pthread_mutex_lock(&lock);
		full++;
		pthread_cond_broadcast(&changed);
		pthread_mutex_unlock(&lock);
		if (b->ended)
			return NULL;
	}
}

void
gzipopen(int f, const char *head, int n)
{
	if (whole == NULL && (whole = libdeflate_alloc_decompressor()) == NULL)
		fatal("libdeflate");
	if (running)
		pthread_join(thread, NULL);
	fd = f;
	memcpy(gin, head, n);
	ilo = 0;
	ihi = n;
	ibase = 0;
	ieof = 0;
	streaming = 0;
	first = full = over = 0;
	if ((errno = pthread_create(&thread, NULL, decoder, NULL)) != 0)
		fatal("a thread");
	running = 1;
}

int
gzipfill(char *out, int room)
{
	static int after, err;	/* what follows the last batch given */
	struct batch *b;
	int i, n;

	if (after != 0) {
		n = after == DONE ? 0 : after;
		after = 0;
		errno = err;
		return n;
	}
	if (over)
		return 0;
	pthread_mutex_lock(&lock);
	while (full == 0)
		pthread_cond_wait(&changed, &lock);
	b = &batches[first];
	pthread_mutex_unlock(&lock);
	if (b->len > room)
		return FULL;
	memcpy(out, b->data, b->len);
	for (i = 0; i < b->marks; i++)
		sourcemark(b->markpos[i], b->markoff[i]);
	if (b->lost != NULL) {
		say(b->lost, "%s", offsetat(b->at));
		after = GAP;
	}
	if (b->ended) {
		over = 1;
		if (after == 0)
			after = b->err != 0 ? -1 : DONE;
		err = b->err;
	}
	n = b->len;
	pthread_mutex_lock(&lock);
	first = (first + 1) % BATCHES;
	full--;
	pthread_cond_broadcast(&changed);
	pthread_mutex_unlock(&lock);
	if (n > 0)
		return n;
	return gzipfill(out, room);
}
