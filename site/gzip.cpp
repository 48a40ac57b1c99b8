/*
 * A thread of its own decompresses, a batch of members at a time, so that
 * the reader counts one batch while the next is decompressed. What was
 * lost goes with its batch, and the reader says it in its place.
 */
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <libdeflate.h>
#include <zlib.h>

#include "gzip.h"
#include "say.h"

enum {
	IN_SIZE = 4 << 20,	/* compressed bytes held: a larger member streams */
	IN_MIN = 1 << 20,	/* held before a member is tried, short of the end */
	READ_SIZE = 1 << 20,
	BATCH = DECODED_BATCH,
	BATCHES = 3,
	BATCH_MARKS = 4096,	/* members a batch holds, at most */
	DONE = -4,		/* decode(): the batch has no room for the member */
	GAP = -2,		/* decode(): a member was lost */
};

struct gzip {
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
	struct libdeflate_decompressor *whole;
	z_stream zs;
	int streaming;		/* zlib has the member at memberat */
	long long memberat;
};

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
more(struct gzip *gz)
{
	int n;

	if (gz->ieof || __atomic_load_n(&gz->stop, __ATOMIC_RELAXED))
		return 0;
	if (gz->ilo > 0) {
		memmove(gz->in, gz->in + gz->ilo, gz->ihi - gz->ilo);
		gz->ibase += gz->ilo;
		gz->ihi -= gz->ilo;
		gz->ilo = 0;
	}
	if (gz->ihi == IN_SIZE)
		return 1;	/* held full: the caller streams */
	n = IN_SIZE - gz->ihi < READ_SIZE ? IN_SIZE - gz->ihi : READ_SIZE;
	if ((n = readsome(gz->fd, gz->in + gz->ihi, n)) < 0)
		return -1;
	if (n == 0)
		gz->ieof = 1;
	gz->ihi += n;
	gz->read += n;
	return n;
}

/* Go on at the next member from in[from] on; what is passed over is said
 * to be junk, unless it is a lost member's. */
static void
resync(struct gzip *gz, int from, int quiet)
{
	const char *p, *end;

	if (!quiet) {
		gz->lost = junk;
		gz->lostat = gz->ibase + gz->ilo;
	}
	for (gz->ilo = from;;) {
		end = gz->in + gz->ihi;
		for (p = gz->in + gz->ilo; (p = (const char *)memchr(p, 0x1f, end - p)) != NULL; p++)
			if (isgzip(p, end - p) || end - p < 3)
				break;
		if (p != NULL && isgzip(p, end - p)) {
			gz->ilo = p - gz->in;
			return;
		}
		/* A member may begin in the last bytes held. */
		gz->ilo = p != NULL ? p - gz->in : gz->ihi;
		if (more(gz) <= 0) {
			gz->ilo = gz->ihi;
			return;
		}
	}
}

/* The member zlib has, on into out: given whole, or lost. */
static int
stream(struct gzip *gz, char *out, int room)
{
	z_stream *zs = &gz->zs;
	int r, n;

	zs->next_out = (Bytef *)out;
	zs->avail_out = room;
	for (;;) {
		if (gz->ilo == gz->ihi && (n = more(gz)) <= 0) {
			if (n < 0)
				return -1;
			r = Z_BUF_ERROR;
			break;
		}
		zs->next_in = (Bytef *)gz->in + gz->ilo;
		zs->avail_in = gz->ihi - gz->ilo;
		r = inflate(zs, Z_NO_FLUSH);
		gz->ilo = (char *)zs->next_in - gz->in;
		if (r == Z_STREAM_END) {
			gz->streaming = 0;
			inflateEnd(zs);
			return room - zs->avail_out;
		}
		if (r != Z_OK && r != Z_BUF_ERROR)
			break;
		if (zs->avail_out == 0)
			return room;	/* larger than a batch: given in part */
	}
	gz->streaming = 0;
	inflateEnd(zs);
	gz->lost = r == Z_BUF_ERROR ? cutshort : damaged;
	gz->lostat = gz->memberat;
	if (gz->memberat + 1 >= gz->ibase)
		resync(gz, gz->memberat + 1 - gz->ibase, 1);
	else
		resync(gz, gz->ilo, 1);
	return GAP;
}

/* The size of the member at ilo, decompressed, as its trailer gives it
 * if the next member begins in what is held; else 0, not known. Crawls
 * write their members one after another. */
static unsigned
sizehint(struct gzip *gz)
{
	const char *p = gz->in + gz->ilo + 18, *end = gz->in + gz->ihi;
	const unsigned char *size;

	for (; p < end && (p = (const char *)memchr(p, 0x1f, end - p)) != NULL; p++)
		if (isgzip(p, end - p) && end - p >= 10 && (p[3] & 0xe0) == 0) {
			size = (const unsigned char *)p - 4;
			return size[0] | size[1] << 8 | size[2] << 16 | (unsigned)size[3] << 24;
		}
	return 0;
}

/* Decompress into out, at most room bytes: the count; 0 at the end, -1
 * on a read error, GAP when a member was lost, DONE when the next member
 * does not fit room and room is not all of a batch. *begins: the offset
 * of the member whose output starts out, or -1. */
static int
decode(struct gzip *gz, char *out, int room, long long *begins)
{
	size_t in, made;
	int r;

	*begins = -1;
	for (;;) {
		if (gz->streaming)
			return stream(gz, out, room);
		if (gz->ihi - gz->ilo < IN_MIN && !gz->ieof && more(gz) < 0)
			return -1;
		if (gz->ilo == gz->ihi)
			return 0;
		if (!isgzip(gz->in + gz->ilo, gz->ihi - gz->ilo)) {
			resync(gz, gz->ilo + 1, 0);
			return GAP;
		}
		/* A member that will not fit the batch's room is not begun: it
		 * would be decompressed twice. */
		if (room < BATCH && sizehint(gz) > (unsigned)room)
			return DONE;
		r = libdeflate_gzip_decompress_ex(gz->whole, gz->in + gz->ilo, gz->ihi - gz->ilo,
		    out, room, &in, &made);
		if (r == LIBDEFLATE_SUCCESS) {
			*begins = gz->ibase + gz->ilo;
			gz->ilo += in;
			return made;
		}
		/* Not all of it held yet? */
		if (r == LIBDEFLATE_BAD_DATA && !gz->ieof && (gz->ilo > 0 || gz->ihi < IN_SIZE)) {
			if (more(gz) < 0)
				return -1;
			continue;
		}
		/* Too large to take whole, damaged or cut short: zlib tells,
		 * given a whole batch, so that a member is lost whole. */
		if (room < BATCH)
			return DONE;
		memset(&gz->zs, 0, sizeof gz->zs);
		if ((r = inflateInit2(&gz->zs, 15 + 16)) != Z_OK)
			fatal("zlib", r == Z_MEM_ERROR ? "out of memory" : zError(r));
		gz->streaming = 1;
		*begins = gz->memberat = gz->ibase + gz->ilo;
	}
}

/* Fill batch b, to the end of the file, a loss, or its room. */
static void
fill(struct gzip *gz, struct decoded *b)
{
	long long begins;
	int n;

	b->len = b->marks = b->ended = b->err = 0;
	b->lost = NULL;
	gz->read = 0;
	while (b->marks < BATCH_MARKS && b->len < BATCH) {
		n = decode(gz, b->data + b->len, BATCH - b->len, &begins);
		if (n == DONE)
			break;
		if (n == GAP) {
			b->lost = gz->lost;
			b->at = gz->lostat;
			gz->lost = NULL;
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
	b->read = gz->read;
}

/* The thread: batch after batch, to the end, or until the reader stops. */
static void *
decoder(void *arg)
{
	struct gzip *gz = (struct gzip *)arg;
	struct decoded *b;
	int ended;

	do {
		pthread_mutex_lock(&gz->lock);
		while (gz->full == BATCHES && !gz->stop)
			pthread_cond_wait(&gz->changed, &gz->lock);
		if (gz->stop) {
			pthread_mutex_unlock(&gz->lock);
			break;
		}
		b = &gz->batches[(gz->first + gz->full) % BATCHES];
		pthread_mutex_unlock(&gz->lock);
		fill(gz, b);
		ended = b->ended;
		pthread_mutex_lock(&gz->lock);
		gz->full++;
		pthread_cond_broadcast(&gz->changed);
		pthread_mutex_unlock(&gz->lock);
	} while (!ended);
	if (gz->streaming)
		inflateEnd(&gz->zs);
	return NULL;
}

struct gzip *
gzipopen(int fd, const char *head, int n)
{
	struct gzip *gz = (struct gzip *)xrealloc(NULL, sizeof *gz);
	char why[128];
	int i, r;

	memset(gz, 0, sizeof *gz);
	if ((gz->whole = libdeflate_alloc_decompressor()) == NULL)
		fatal("libdeflate", "out of memory");
	for (i = 0; i < BATCHES; i++) {
		gz->batches[i].data = (char *)xrealloc(NULL, BATCH);
		gz->batches[i].markpos = (int *)xrealloc(NULL, BATCH_MARKS * sizeof(int));
		gz->batches[i].markoff = (long long *)xrealloc(NULL, BATCH_MARKS * sizeof(long long));
	}
	gz->in = (char *)xrealloc(NULL, IN_SIZE);
	memcpy(gz->in, head, n);
	gz->ihi = n;
	gz->fd = fd;
	pthread_mutex_init(&gz->lock, NULL);
	pthread_cond_init(&gz->changed, NULL);
	/* pthread_create() gives its error; it sets no errno. */
	if ((r = pthread_create(&gz->thread, NULL, decoder, gz)) != 0)
		fatal("a thread to decompress", strerror_r(r, why, sizeof why));
	return gz;
}

struct decoded *
gzipbatch(struct gzip *gz)
{
	struct decoded *b;

	if (gz->over)
		return NULL;
	pthread_mutex_lock(&gz->lock);
	while (gz->full == 0)
		pthread_cond_wait(&gz->changed, &gz->lock);
	b = &gz->batches[gz->first];
	pthread_mutex_unlock(&gz->lock);
	return b;
}

void
gziptaken(struct gzip *gz)
{
	gz->over = gz->batches[gz->first].ended;
	pthread_mutex_lock(&gz->lock);
	gz->first = (gz->first + 1) % BATCHES;
	gz->full--;
	pthread_cond_broadcast(&gz->changed);
	pthread_mutex_unlock(&gz->lock);
}

void
gzipclose(struct gzip *gz)
{
	int i;

	pthread_mutex_lock(&gz->lock);
	__atomic_store_n(&gz->stop, 1, __ATOMIC_RELAXED);
	pthread_cond_broadcast(&gz->changed);
	pthread_mutex_unlock(&gz->lock);
	pthread_join(gz->thread, NULL);
	pthread_cond_destroy(&gz->changed);
	pthread_mutex_destroy(&gz->lock);
	libdeflate_free_decompressor(gz->whole);
	for (i = 0; i < BATCHES; i++) {
		free(gz->batches[i].data);
		free(gz->batches[i].markpos);
		free(gz->batches[i].markoff);
	}
	free(gz->in);
	free(gz);
}
