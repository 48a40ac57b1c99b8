/*
 * A thread of its own decompresses, a batch of frames at a time, so that
 * the reader counts one batch while the next is decompressed. libzstd's
 * stream takes a frame in one pass when it is held whole and fits the
 * batch, and in pieces any other. What was lost goes with its batch, and
 * the reader says it in its place.
 */
#include <sys/stat.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define ZSTD_STATIC_LINKING_ONLY	/* ZSTD_getFrameHeader(): a frame's window */
#include <zstd.h>
#include <zstd_errors.h>

#include "say.h"
#include "zstd.h"

enum {
	IN_MIN = 1 << 20,	/* held before a frame is begun, short of the end */
	BATCH = DECODED_BATCH,
	DICT_MAX = 16 << 20,	/* a dictionary, as stored and as used */
	WINDOW_LOG = 27,	/* 128 MiB, the most zstd -d takes without --memory */
	DONE = DECODED_FULL,
	GAP = DECODED_LOST,
	END = DECODED_END,
};

/* Little-endian, as zstd writes its magic numbers and lengths. */
enum {
	FRAME = 0xFD2FB528u,
	SKIPPABLE = 0x184D2A50u,	/* to 0x184D2A5F */
	SKIPPABLE_MASK = 0xFFFFFFF0u,
	DICTIONARY = 0x184D2A5Du,	/* the skippable frame a crawl keeps its dictionary in */
};

struct zstd {
	struct decoder d;	/* first: the thread's, and the bytes read */
	ZSTD_DCtx *dctx;
	ZSTD_DDict *dict;	/* the file's dictionary, when it has one */
	ZSTD_DCtx **wctx;	/* of the thread and of each helper */
	int inframe;		/* dctx is inside the frame at frameat */
	int given;		/* of it, a part has gone in a batch */
	long long frameat;
	long long size;		/* of what is read, when it is a file; else -1 */
};

static const char damaged[] = "damaged zstd frame";
static const char cutshort[] = "the file ends inside this zstd frame";
static const char junk[] = "junk between zstd frames";
static const char nodict[] = "a zstd frame whose dictionary the file does not hold";
static const char baddict[] = "a zstd dictionary that does not load";
static const char pastend[] = "a zstd skippable frame whose length runs past the end of the file";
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

/* At least n bytes at ilo, unless the file ends first (a pipe gives
 * what it has): 0, or -1 on a read error. */
static int
hold(struct zstd *zs, int n)
{
	int r = 1;

	while (zs->d.ihi - zs->d.ilo < n && (r = decodermore(&zs->d)) > 0)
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
		k = zs->d.ihi - zs->d.ilo < n - got ? zs->d.ihi - zs->d.ilo : n - got;
		if (to != NULL)
			memcpy(to + got, zs->d.in + zs->d.ilo, k);
		zs->d.ilo += k;
		if ((got += k) == n)
			return got;
		if ((r = decodermore(&zs->d)) <= 0)
			return r < 0 ? -1 : got;
	}
}

/* Lose the frame at at, for this reason: GAP. */
static int
lose(struct zstd *zs, const char *why, long long at)
{
	zs->d.lost = why;
	zs->d.lostat = at;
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
	long long at = zs->d.ibase + zs->d.ilo, got;
	unsigned magic, len;

	if (hold(zs, 8) < 0)
		return -1;
	if (zs->d.ihi - zs->d.ilo < 8) {
		zs->d.ilo = zs->d.ihi;
		return lose(zs, cutshort, at);
	}
	magic = le32(zs->d.in + zs->d.ilo);
	len = le32(zs->d.in + zs->d.ilo + 4);
	zs->d.ilo += 8;
	if (magic == DICTIONARY)
		return dictionary(zs, len, at);
	/* A length past the end is damage, not a cut: the frames after it
	 * may be whole. A file's size tells; of a pipe, what can be held. */
	if (zs->size >= 0 && at + 8 + len > zs->size) {
		decoderlose(&zs->d, pastend, at, 0, 0, iszstd, 4);
		return GAP;
	}
	if (zs->size < 0 && len <= DECODED_IN) {
		if (hold(zs, len) < 0)
			return -1;
		if ((unsigned)(zs->d.ihi - zs->d.ilo) < len) {
			decoderlose(&zs->d, pastend, at, 0, 0, iszstd, 4);
			return GAP;
		}
	}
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
		if (zs->d.ilo == zs->d.ihi && (n = decodermore(&zs->d)) <= 0) {
			if (n < 0)
				return -1;
			why = cutshort;
			break;
		}
		i = (ZSTD_inBuffer){ zs->d.in + zs->d.ilo, (size_t)(zs->d.ihi - zs->d.ilo), 0 };
		r = ZSTD_decompressStream(zs->dctx, &o, &i);
		zs->d.ilo += i.pos;
		if (ZSTD_isError(r)) {
			why = ZSTD_getErrorCode(r) == ZSTD_error_dictionary_wrong ? nodict :
			    ZSTD_getErrorCode(r) == ZSTD_error_frameParameter_windowTooLarge ? bigwindow : damaged;
			break;
		}
		if (r == 0) {
			zs->inframe = 0;
			return o.pos;
		}
		if (o.pos == o.size) {
			zs->given = 1;
			return o.pos;	/* larger than a batch: given in part */
		}
	}
	zs->inframe = 0;
	/* Cut short, what came before the cut is whole; else garbage. */
	return decoderlose(&zs->d, why, zs->frameat, why == cutshort ? (int)o.pos : 0, zs->given,
	    iszstd, 4);
}

/* A frame shared out: decompressed whole, in one pass, as stream() would. */
static void
piece(struct decoder *d, int i, int w)
{
	struct zstd *zs = (struct zstd *)d;
	struct piece *p = &d->pieces[i];
	ZSTD_DCtx *dc = zs->wctx[w];
	size_t r;

	ZSTD_DCtx_reset(dc, ZSTD_reset_session_only);
	ZSTD_DCtx_refDDict(dc, zs->dict);
	r = ZSTD_decompressDCtx(dc, d->keptout + p->pos, p->size, d->in + (p->at - d->ibase), p->len);
	p->ok = !ZSTD_isError(r) && r == (size_t)p->size;
}

/* The contexts of the thread and its helpers, made when first wanted. */
static void
workers(struct zstd *zs)
{
	int i;

	if (zs->wctx != NULL)
		return;
	zs->wctx = (ZSTD_DCtx **)xrealloc(NULL, (zs->d.helpers + 1) * sizeof *zs->wctx);
	for (i = 0; i <= zs->d.helpers; i++)
		if ((zs->wctx[i] = ZSTD_createDCtx()) == NULL)
			fatal("libzstd", "out of memory");
}

/* The frames from ilo on that are held whole, say their size, fit room
 * together and need no larger window than stream() takes, decompressed
 * into out on the helpers too: how many are kept (0 when too few to share
 * out). Any other is left to stream(), which says what is wrong with it. */
static int
spread(struct zstd *zs, char *out, int room)
{
	struct decoder *d = &zs->d;
	ZSTD_frameHeader h;
	const char *p;
	size_t len;
	int n, pos = 0, at, left;

	decoderahead(d);
	for (n = 0, at = d->ilo; n < d->marksroom; n++) {
		p = d->in + at;
		left = d->ihi - at;
		if (!isframe(p, left) || ZSTD_getFrameHeader(&h, p, left) != 0 ||
		    h.frameContentSize >= ZSTD_CONTENTSIZE_ERROR || h.frameContentSize > (unsigned)(room - pos) ||
		    h.windowSize > 1ull << WINDOW_LOG)
			break;
		if (ZSTD_isError(len = ZSTD_findFrameCompressedSize(p, left)))
			break;
		d->pieces[n] = (struct piece){ d->ibase + at, (int)len, pos, (int)h.frameContentSize, 0 };
		pos += h.frameContentSize;
		at += len;
	}
	if (n < 2)
		return 0;
	workers(zs);
	return decoderspread(d, out, n);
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
		if ((n = decodertake(&zs->d, out, begins)) >= 0)
			return n;
		if ((zs->d.ihi - zs->d.ilo < IN_MIN && !zs->d.ieof && decodermore(&zs->d) < 0) || hold(zs, 4) < 0)
			return -1;
		if (zs->d.ilo == zs->d.ihi)
			return END;
		p = zs->d.in + zs->d.ilo;
		n = zs->d.ihi - zs->d.ilo;
		if (isskippable(p, n)) {
			if ((r = skippable(zs)) < 0)
				return r;
			continue;
		}
		if (!isframe(p, n)) {
			decoderresync(&zs->d, zs->d.ilo + 1, junk, iszstd, 4);
			return GAP;
		}
		if (decodershare(&zs->d) && spread(zs, out, room) > 0)
			continue;
		/* What is held may have moved. */
		p = zs->d.in + zs->d.ilo;
		n = zs->d.ihi - zs->d.ilo;
		/* A frame begins a batch of its own rather than be split
		 * where it need not be. */
		size = ZSTD_getFrameContentSize(p, n);
		if (room < BATCH && size < ZSTD_CONTENTSIZE_ERROR && size > (unsigned)room)
			return DONE;
		ZSTD_DCtx_reset(zs->dctx, ZSTD_reset_session_only);
		ZSTD_DCtx_refDDict(zs->dctx, zs->dict);
		zs->inframe = 1;
		zs->given = 0;
		*begins = zs->frameat = zs->d.ibase + zs->d.ilo;
	}
}

static int
decoded(struct decoder *d, char *out, int room, long long *begins)
{
	return decode((struct zstd *)d, out, room, begins);
}

static void
ended(struct decoder *d)
{
	struct zstd *zs = (struct zstd *)d;
	int i;

	for (i = 0; i <= d->helpers && zs->wctx != NULL; i++)
		ZSTD_freeDCtx(zs->wctx[i]);
	free(zs->wctx);
	ZSTD_freeDCtx(zs->dctx);
	ZSTD_freeDDict(zs->dict);
	free(zs);
}

struct decoder *
zstdopen(int fd, const char *head, int n, int threads)
{
	struct zstd *zs = (struct zstd *)xrealloc(NULL, sizeof *zs);
	int helpers = decoderhelpers(threads);
	struct stat st;
	off_t at;

	memset(zs, 0, sizeof *zs);
	/* The size of what is to be read, of a file: n bytes are read. */
	zs->size = -1;
	if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (at = lseek(fd, 0, SEEK_CUR)) >= n)
		zs->size = st.st_size - (at - n);
	if ((zs->dctx = ZSTD_createDCtx()) == NULL)
		fatal("libzstd", "out of memory");
	/* A frame's header may ask for any window: memory stays bounded. */
	ZSTD_DCtx_setParameter(zs->dctx, ZSTD_d_windowLogMax, WINDOW_LOG);
	zs->d.decode = decoded;
	zs->d.end = ended;
	zs->d.work = piece;
	decoderopen(&zs->d, fd, head, n, helpers);
	return &zs->d;
}
