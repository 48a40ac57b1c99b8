/*
 * A thread of its own decompresses, a batch of frames at a time, so that
 * the reader counts one batch while the next is decompressed. libzstd's
 * stream takes a frame in one pass when it is held whole and fits the
 * batch, and in pieces any other. What was lost goes with its batch, and
 * the reader says it in its place.
 */
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <zstd.h>
#include <zstd_errors.h>

#include "say.h"
#include "zstd.h"

enum {
	IN_SIZE = 4 << 20,	/* compressed bytes held: a larger frame streams */
	IN_MIN = 1 << 20,	/* held before a frame is begun, short of the end */
	READ_SIZE = 1 << 20,
	BATCH = DECODED_BATCH,
	BATCHES = 3,
	BATCH_MARKS = 4096,	/* frames a batch holds, at most */
	DICT_MAX = 16 << 20,	/* a dictionary, as stored and as used */
	WINDOW_LOG = 27,	/* 128 MiB, the most zstd -d takes without --memory */
	DONE = -4,		/* decode(): the batch has no room for the frame */
	GAP = -2,		/* decode(): a frame was lost */
	END = -5,		/* decode(): the end of the file */
};

/* Little-endian, as zstd writes its magic numbers and lengths. */
enum {
	FRAME = 0xFD2FB528u,
	SKIPPABLE = 0x184D2A50u,	/* to 0x184D2A5F */
	SKIPPABLE_MASK = 0xFFFFFFF0u,
	DICTIONARY = 0x184D2A5Du,	/* the skippable frame a crawl keeps its dictionary in */
};

struct zstd {
	struct decoded batches[BATCHES];
	int first, full;	/* the oldest batch; how many are ready */
	int stop;		/* the reader is done with the file */
	int over;		/* the reader has had the last batch */
	pthread_mutex_t lock;
	pthread_cond_t changed;
	pthread_t thread;

	/* The thread's own. */
	int fd, ieof;
	char *in;
	int ilo, ihi;		/* in[ilo, ihi) is read and not yet decoded */
	long long ibase;	/* the offset in the file of in[0] */
	long long read;		/* bytes read for the batch being made */
	const char *lost;	/* what decode() lost, and where */
	long long lostat;
	ZSTD_DCtx *dctx;
	ZSTD_DDict *dict;	/* the file's dictionary, when it has one */
	int inframe;		/* dctx is inside the frame at frameat */
	long long frameat;
};

static const char damaged[] = "damaged zstd frame";
static const char cutshort[] = "the file ends inside this zstd frame";
static const char junk[] = "junk between zstd frames";
static const char nodict[] = "a zstd frame whose dictionary the file does not hold";
static const char baddict[] = "a zstd dictionary that does not load";
static const char bigwindow[] = "a zstd frame that needs more than 128 MiB to decompress";

static unsigned
le32(const char *p)
{
	const unsigned char *u = (const unsigned char *)p;

	return u[0] | u[1] << 8 | u[2] << 16 | (unsigned)u[3] << 24;
}

static int
isframe(const char *p, int n)
{
	return n >= 4 && le32(p) == FRAME;
}

static int
isskippable(const char *p, int n)
{
	return n >= 4 && (le32(p) & SKIPPABLE_MASK) == SKIPPABLE;
}

int
iszstd(const char *p, int n)
{
	return isframe(p, n) || isskippable(p, n);
}

/* Read more, moving what is held to the front: 0 at the end, -1 on error. */
static int
more(struct zstd *zs)
{
	int n;

	if (zs->ieof || __atomic_load_n(&zs->stop, __ATOMIC_RELAXED))
		return 0;
	if (zs->ilo > 0) {
		memmove(zs->in, zs->in + zs->ilo, zs->ihi - zs->ilo);
		zs->ibase += zs->ilo;
		zs->ihi -= zs->ilo;
		zs->ilo = 0;
	}
	if (zs->ihi == IN_SIZE)
		return 1;	/* held full: the caller streams */
	n = IN_SIZE - zs->ihi < READ_SIZE ? IN_SIZE - zs->ihi : READ_SIZE;
	if ((n = readsome(zs->fd, zs->in + zs->ihi, n)) < 0)
		return -1;
	if (n == 0)
		zs->ieof = 1;
	zs->ihi += n;
	zs->read += n;
	return n;
}

/* At least n bytes at ilo, unless the file ends first (a pipe gives
 * what it has): 0, or -1 on a read error. */
static int
hold(struct zstd *zs, int n)
{
	int r = 1;

	while (zs->ihi - zs->ilo < n && (r = more(zs)) > 0)
		;
	return r < 0 ? -1 : 0;
}

/* The next n bytes, into to (or passed over if to is NULL): how many of
 * them the file held, or -1 on a read error. */
static long long
take(struct zstd *zs, char *to, long long n)
{
	long long got = 0, k;
	int r;

	for (;;) {
		k = zs->ihi - zs->ilo < n - got ? zs->ihi - zs->ilo : n - got;
		if (to != NULL)
			memcpy(to + got, zs->in + zs->ilo, k);
		zs->ilo += k;
		if ((got += k) == n)
			return got;
		if ((r = more(zs)) <= 0)
			return r < 0 ? -1 : got;
	}
}

/* Go on at the next frame from in[from] on; what is passed over is said
 * to be junk, unless it is a lost frame's. */
static void
resync(struct zstd *zs, int from, int quiet)
{
	const char *p, *end;

	if (!quiet) {
		zs->lost = junk;
		zs->lostat = zs->ibase + zs->ilo;
	}
	for (zs->ilo = from;;) {
		end = zs->in + zs->ihi;
		for (p = zs->in + zs->ilo; end - p >= 4 && !iszstd(p, end - p); p++)
			;
		if (end - p >= 4) {
			zs->ilo = p - zs->in;
			return;
		}
		/* A frame may begin in the last bytes held. */
		zs->ilo = p - zs->in;
		if (more(zs) <= 0) {
			zs->ilo = zs->ihi;
			return;
		}
	}
}

/* Lose the frame at at, for this reason: GAP. */
static int
lose(struct zstd *zs, const char *why, long long at)
{
	zs->lost = why;
	zs->lostat = at;
	return GAP;
}

/* The dictionary of len bytes at ilo, whose frame is at at, becomes the
 * one the frames after it are read with: 1, or -1 on a read error, or GAP
 * when it cannot be (and then none is). */
static int
dictionary(struct zstd *zs, unsigned len, long long at)
{
	char *raw, *d;
	long long got;
	size_t n;

	ZSTD_freeDDict(zs->dict);
	zs->dict = NULL;
	if (len > DICT_MAX) {
		if ((got = take(zs, NULL, len)) < 0)
			return -1;
		return lose(zs, got < len ? cutshort : baddict, at);
	}
	raw = (char *)xrealloc(NULL, len > 0 ? len : 1);
	if ((got = take(zs, raw, len)) < len) {
		free(raw);
		return got < 0 ? -1 : lose(zs, cutshort, at);
	}
	n = len;
	if (isframe(raw, len)) {
		/* Stored in zstd itself: pages are touched only as written. */
		d = (char *)xrealloc(NULL, DICT_MAX);
		n = ZSTD_decompress(d, DICT_MAX, raw, len);
		free(raw);
		raw = d;
		if (ZSTD_isError(n)) {
			free(raw);
			return lose(zs, baddict, at);
		}
	}
	zs->dict = ZSTD_createDDict(raw, n);
	free(raw);
	return zs->dict != NULL ? 1 : lose(zs, baddict, at);
}

/* The skippable frame at ilo: passed over, or the dictionary taken from
 * it; as dictionary(). */
static int
skippable(struct zstd *zs)
{
	long long at = zs->ibase + zs->ilo, got;
	unsigned magic, len;

	if (hold(zs, 8) < 0)
		return -1;
	if (zs->ihi - zs->ilo < 8) {
		zs->ilo = zs->ihi;
		return lose(zs, cutshort, at);
	}
	magic = le32(zs->in + zs->ilo);
	len = le32(zs->in + zs->ilo + 4);
	zs->ilo += 8;
	if (magic == DICTIONARY)
		return dictionary(zs, len, at);
	if ((got = take(zs, NULL, len)) < 0)
		return -1;
	return got < len ? lose(zs, cutshort, at) : 1;
}

/* The frame the stream is in, on into out: given whole, in part when out
 * is filled first, or lost. */
static int
stream(struct zstd *zs, char *out, int room)
{
	ZSTD_outBuffer o = { out, (size_t)room, 0 };
	ZSTD_inBuffer i;
	const char *why;
	size_t r;
	int n;

	for (;;) {
		if (zs->ilo == zs->ihi && (n = more(zs)) <= 0) {
			if (n < 0)
				return -1;
			why = cutshort;
			break;
		}
		i = (ZSTD_inBuffer){ zs->in + zs->ilo, (size_t)(zs->ihi - zs->ilo), 0 };
		r = ZSTD_decompressStream(zs->dctx, &o, &i);
		zs->ilo += i.pos;
		if (ZSTD_isError(r)) {
			why = ZSTD_getErrorCode(r) == ZSTD_error_dictionary_wrong ? nodict :
			    ZSTD_getErrorCode(r) == ZSTD_error_frameParameter_windowTooLarge ? bigwindow : damaged;
			break;
		}
		if (r == 0) {
			zs->inframe = 0;
			return o.pos;
		}
		if (o.pos == o.size)
			return o.pos;	/* larger than a batch: given in part */
	}
	zs->inframe = 0;
	lose(zs, why, zs->frameat);
	if (zs->frameat + 1 >= zs->ibase)
		resync(zs, zs->frameat + 1 - zs->ibase, 1);
	else
		resync(zs, zs->ilo, 1);
	return GAP;
}

/* Decompress into out, at most room bytes: the count; END at the end, -1
 * on a read error, GAP when a frame was lost, DONE when the next frame
 * is known not to fit room and room is not all of a batch. *begins: the
 * offset of the frame whose output starts out, or -1. */
static int
decode(struct zstd *zs, char *out, int room, long long *begins)
{
	unsigned long long size;
	const char *p;
	int n, r;

	*begins = -1;
	for (;;) {
		if (zs->inframe)
			return stream(zs, out, room);
		if ((zs->ihi - zs->ilo < IN_MIN && !zs->ieof && more(zs) < 0) || hold(zs, 4) < 0)
			return -1;
		if (zs->ilo == zs->ihi)
			return END;
		p = zs->in + zs->ilo;
		n = zs->ihi - zs->ilo;
		if (isskippable(p, n)) {
			if ((r = skippable(zs)) < 0)
				return r;
			continue;
		}
		if (!isframe(p, n)) {
			resync(zs, zs->ilo + 1, 0);
			return GAP;
		}
		/* A frame begins a batch of its own rather than be split
		 * where it need not be. */
		size = ZSTD_getFrameContentSize(p, n);
		if (room < BATCH && size < ZSTD_CONTENTSIZE_ERROR && size > (unsigned)room)
			return DONE;
		ZSTD_DCtx_reset(zs->dctx, ZSTD_reset_session_only);
		ZSTD_DCtx_refDDict(zs->dctx, zs->dict);
		zs->inframe = 1;
		*begins = zs->frameat = zs->ibase + zs->ilo;
	}
}

/* Fill batch b, to the end of the file, a loss, or its room. */
static void
fill(struct zstd *zs, struct decoded *b)
{
	long long begins;
	int n;

	b->len = b->marks = b->ended = b->err = 0;
	b->lost = NULL;
	zs->read = 0;
	while (b->marks < BATCH_MARKS && b->len < BATCH) {
		n = decode(zs, b->data + b->len, BATCH - b->len, &begins);
		if (n == DONE)
			break;
		if (n == GAP) {
			b->lost = zs->lost;
			b->at = zs->lostat;
			zs->lost = NULL;
			break;
		}
		if (n == END || n == -1) {
			b->ended = 1;
			b->err = n == -1 ? errno : 0;
			break;
		}
		if (begins >= 0) {
			b->markpos[b->marks] = b->len;
			b->markoff[b->marks++] = begins;
		}
		b->len += n;
	}
	b->read = zs->read;
}

/* The thread: batch after batch, to the end, or until the reader stops. */
static void *
decoder(void *arg)
{
	struct zstd *zs = (struct zstd *)arg;
	struct decoded *b;
	int ended;

	do {
		pthread_mutex_lock(&zs->lock);
		while (zs->full == BATCHES && !zs->stop)
			pthread_cond_wait(&zs->changed, &zs->lock);
		if (zs->stop) {
			pthread_mutex_unlock(&zs->lock);
			break;
		}
		b = &zs->batches[(zs->first + zs->full) % BATCHES];
		pthread_mutex_unlock(&zs->lock);
		fill(zs, b);
		ended = b->ended;
		pthread_mutex_lock(&zs->lock);
		zs->full++;
		pthread_cond_broadcast(&zs->changed);
		pthread_mutex_unlock(&zs->lock);
	} while (!ended);
	return NULL;
}

struct zstd *
zstdopen(int fd, const char *head, int n)
{
	struct zstd *zs = (struct zstd *)xrealloc(NULL, sizeof *zs);
	char why[128];
	int i, r;

	memset(zs, 0, sizeof *zs);
	if ((zs->dctx = ZSTD_createDCtx()) == NULL)
		fatal("libzstd", "out of memory");
	/* A frame's header may ask for any window: memory stays bounded. */
	ZSTD_DCtx_setParameter(zs->dctx, ZSTD_d_windowLogMax, WINDOW_LOG);
	for (i = 0; i < BATCHES; i++) {
		zs->batches[i].data = (char *)xrealloc(NULL, BATCH);
		zs->batches[i].markpos = (int *)xrealloc(NULL, BATCH_MARKS * sizeof(int));
		zs->batches[i].markoff = (long long *)xrealloc(NULL, BATCH_MARKS * sizeof(long long));
	}
	zs->in = (char *)xrealloc(NULL, IN_SIZE);
	memcpy(zs->in, head, n);
	zs->ihi = n;
	zs->fd = fd;
	pthread_mutex_init(&zs->lock, NULL);
	pthread_cond_init(&zs->changed, NULL);
	/* pthread_create() gives its error; it sets no errno. */
	if ((r = pthread_create(&zs->thread, NULL, decoder, zs)) != 0)
		fatal("a thread to decompress", strerror_r(r, why, sizeof why));
	return zs;
}

struct decoded *
zstdbatch(struct zstd *zs)
{
	struct decoded *b;

	if (zs->over)
		return NULL;
	pthread_mutex_lock(&zs->lock);
	while (zs->full == 0)
		pthread_cond_wait(&zs->changed, &zs->lock);
	b = &zs->batches[zs->first];
	pthread_mutex_unlock(&zs->lock);
	return b;
}

void
zstdtaken(struct zstd *zs)
{
	zs->over = zs->batches[zs->first].ended;
	pthread_mutex_lock(&zs->lock);
	zs->first = (zs->first + 1) % BATCHES;
	zs->full--;
	pthread_cond_broadcast(&zs->changed);
	pthread_mutex_unlock(&zs->lock);
}

void
zstdclose(struct zstd *zs)
{
	int i;

	pthread_mutex_lock(&zs->lock);
	__atomic_store_n(&zs->stop, 1, __ATOMIC_RELAXED);
	pthread_cond_broadcast(&zs->changed);
	pthread_mutex_unlock(&zs->lock);
	pthread_join(zs->thread, NULL);
	pthread_cond_destroy(&zs->changed);
	pthread_mutex_destroy(&zs->lock);
	ZSTD_freeDCtx(zs->dctx);
	ZSTD_freeDDict(zs->dict);
	for (i = 0; i < BATCHES; i++) {
		free(zs->batches[i].data);
		free(zs->batches[i].markpos);
		free(zs->batches[i].markoff);
	}
	free(zs->in);
	free(zs);
}
