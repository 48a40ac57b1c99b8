/*
 * A thread of its own decompresses, a batch of members at a time, so that
 * the reader counts one batch while the next is decompressed. What was
 * lost goes with its batch, and the reader says it in its place.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <libdeflate.h>
#include <zlib.h>

#include "gzip.h"
#include "say.h"

enum {
	IN_MIN = 1 << 20,	/* held before a member is tried, short of the end */
	BATCH = DECODED_BATCH,
	DONE = DECODED_FULL,
	GAP = DECODED_LOST,
	END = DECODED_END,
};

struct gzip {
	struct decoder d;	/* first: the thread's, and the bytes read */
	struct libdeflate_decompressor *whole;
	struct libdeflate_decompressor **wdec;	/* of the thread and of each helper */
	z_stream zs;
	int streaming;		/* zlib has the member at memberat */
	int given;		/* of it, a part has gone in a batch */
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

/* The member zlib has, on into out: given whole, or lost. */
static int
stream(struct gzip *gz, char *out, int room)
{
	z_stream *zs = &gz->zs;
	int r, n;

	zs->next_out = (Bytef *)out;
	zs->avail_out = room;
	for (;;) {
		if (gz->d.ilo == gz->d.ihi && (n = decodermore(&gz->d)) <= 0) {
			if (n < 0)
				return -1;
			r = Z_BUF_ERROR;
			break;
		}
		zs->next_in = (Bytef *)gz->d.in + gz->d.ilo;
		zs->avail_in = gz->d.ihi - gz->d.ilo;
		r = inflate(zs, Z_NO_FLUSH);
		gz->d.ilo = (char *)zs->next_in - gz->d.in;
		if (r == Z_STREAM_END) {
			gz->streaming = 0;
			inflateEnd(zs);
			return room - zs->avail_out;
		}
		if (r != Z_OK && r != Z_BUF_ERROR)
			break;
		if (zs->avail_out == 0) {
			gz->given = 1;
			return room;	/* larger than a batch: given in part */
		}
	}
	gz->streaming = 0;
	inflateEnd(zs);
	/* Cut short, what came before the cut is whole: zcat gives it too.
	 * Damaged, what it decoded to is garbage from the damage on. */
	return decoderlose(&gz->d, r == Z_BUF_ERROR ? cutshort : damaged, gz->memberat,
	    r == Z_BUF_ERROR ? room - zs->avail_out : 0, gz->given, isgzip, 3);
}

/* Where the member after the one at p begins, if it does before end: the
 * next gzip header that looks right. Crawls write their members one after
 * another; the bytes of a record may look so too, and are told apart by
 * decompressing. NULL if none is held. */
static const char *
nextmember(const char *p, const char *end)
{
	for (p += 18; p < end && (p = (const char *)memchr(p, 0x1f, end - p)) != NULL; p++)
		if (isgzip(p, end - p) && end - p >= 10 && (p[3] & 0xe0) == 0)
			return p;
	return NULL;
}

/* The size of a member, decompressed, as its trailer ending at p says. */
static unsigned
trailersize(const char *p)
{
	const unsigned char *size = (const unsigned char *)p - 4;

	return size[0] | size[1] << 8 | size[2] << 16 | (unsigned)size[3] << 24;
}

/* The size of the member at ilo, decompressed, as its trailer gives it
 * if the next member begins in what is held; else 0, not known. */
static unsigned
sizehint(struct gzip *gz)
{
	const char *next = nextmember(gz->d.in + gz->d.ilo, gz->d.in + gz->d.ihi);

	return next != NULL ? trailersize(next) : 0;
}

/* A member shared out: decompressed whole, as decode() would, and kept
 * only if it ends where the next one was taken to begin, at the size its
 * trailer gives. */
static void
piece(struct decoder *d, int i, int w)
{
	struct gzip *gz = (struct gzip *)d;
	struct piece *p = &d->pieces[i];
	size_t in, made;

	p->ok = libdeflate_gzip_decompress_ex(gz->wdec[w], d->in + (p->at - d->ibase), p->len,
	    d->keptout + p->pos, p->size, &in, &made) == LIBDEFLATE_SUCCESS &&
	    in == (size_t)p->len && made == (size_t)p->size;
}

/* The decompressors of the thread and its helpers, made when first
 * wanted: a file of one member never wants them. */
static void
workers(struct gzip *gz)
{
	int i;

	if (gz->wdec != NULL)
		return;
	gz->wdec = (struct libdeflate_decompressor **)xrealloc(NULL, (gz->d.helpers + 1) * sizeof *gz->wdec);
	for (i = 0; i <= gz->d.helpers; i++)
		if ((gz->wdec[i] = libdeflate_alloc_decompressor()) == NULL)
			fatal("libdeflate", "out of memory");
}

/* The members from ilo on, each taken to end where the next header held
 * begins (or at the end of the file), and to be of the size the trailer
 * before it gives, together fitting room, decompressed into out on the
 * helpers too. Kept are those before the first that is not so: a header
 * that was a record's bytes breaks the chain there, and decode() goes on
 * from the last member kept, in order, as without helpers. How many are
 * kept (0 when too few to share out). */
static int
spread(struct gzip *gz, char *out, int room)
{
	struct decoder *d = &gz->d;
	const char *p, *next, *end;
	unsigned size;
	int n, pos = 0;

	decoderahead(d);
	end = d->in + d->ihi;
	for (n = 0, p = d->in + d->ilo; n < d->marksroom && isgzip(p, end - p); n++, p = next) {
		if ((next = nextmember(p, end)) == NULL) {
			if (!d->ieof || end - p < 18)
				break;
			next = end;	/* the last member of the file */
		}
		if ((size = trailersize(next)) > (unsigned)(room - pos))
			break;
		d->pieces[n] = (struct piece){ d->ibase + (p - d->in), (int)(next - p), pos, (int)size, 0 };
		pos += size;
	}
	if (n < 2)
		return 0;
	workers(gz);
	return decoderspread(d, out, n);
}

/* Decompress into out, at most room bytes, as decoded.h says: the count
 * (0 of an empty member), END at the end, -1 on a read error, GAP
 * when a member was lost, DONE when the next member does not fit room and
 * room is not all of a batch. */
static int
decode(struct gzip *gz, char *out, int room, long long *begins)
{
	size_t in, made;
	int r;

	*begins = -1;
	for (;;) {
		if (gz->streaming)
			return stream(gz, out, room);
		if ((r = decodertake(&gz->d, out, begins)) >= 0)
			return r;
		if (gz->d.ihi - gz->d.ilo < IN_MIN && !gz->d.ieof && decodermore(&gz->d) < 0)
			return -1;
		if (gz->d.ilo == gz->d.ihi)
			return END;
		if (!isgzip(gz->d.in + gz->d.ilo, gz->d.ihi - gz->d.ilo)) {
			decoderresync(&gz->d, gz->d.ilo + 1, junk, isgzip, 3);
			return GAP;
		}
		if (decodershare(&gz->d) && spread(gz, out, room) > 0)
			continue;
		/* A member that will not fit the batch's room is not begun: it
		 * would be decompressed twice. */
		if (room < BATCH && sizehint(gz) > (unsigned)room)
			return DONE;
		r = libdeflate_gzip_decompress_ex(gz->whole, gz->d.in + gz->d.ilo, gz->d.ihi - gz->d.ilo,
		    out, room, &in, &made);
		if (r == LIBDEFLATE_SUCCESS) {
			*begins = gz->d.ibase + gz->d.ilo;
			gz->d.ilo += in;
			return made;
		}
		/* Not all of it held yet? */
		if (r == LIBDEFLATE_BAD_DATA && !gz->d.ieof && (gz->d.ilo > 0 || gz->d.ihi < DECODED_IN)) {
			if ((r = decodermore(&gz->d)) < 0)
				return -1;
			/* 0 short of the end: the reader is done with the file.
			 * At the end, zlib tells what is wrong with the member. */
			if (r == 0 && !gz->d.ieof)
				return END;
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
		gz->given = 0;
		*begins = gz->memberat = gz->d.ibase + gz->d.ilo;
	}
}

static int
decoded(struct decoder *d, char *out, int room, long long *begins)
{
	return decode((struct gzip *)d, out, room, begins);
}

static void
ended(struct decoder *d)
{
	struct gzip *gz = (struct gzip *)d;
	int i;

	if (gz->streaming)
		inflateEnd(&gz->zs);
	for (i = 0; i <= d->helpers && gz->wdec != NULL; i++)
		libdeflate_free_decompressor(gz->wdec[i]);
	free(gz->wdec);
	libdeflate_free_decompressor(gz->whole);
	free(gz);
}

struct decoder *
gzipopen(int fd, const char *head, int n, int threads)
{
	struct gzip *gz = (struct gzip *)xrealloc(NULL, sizeof *gz);
	int helpers = decoderhelpers(threads);

	memset(gz, 0, sizeof *gz);
	if ((gz->whole = libdeflate_alloc_decompressor()) == NULL)
		fatal("libdeflate", "out of memory");
	gz->d.decode = decoded;
	gz->d.end = ended;
	gz->d.work = piece;
	decoderopen(&gz->d, fd, head, n, helpers);
	return &gz->d;
}
