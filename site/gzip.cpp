#include <errno.h>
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
};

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

void
gzipopen(int f, const char *head, int n)
{
	if (whole == NULL && (whole = libdeflate_alloc_decompressor()) == NULL)
		fatal("libdeflate");
	if (streaming)
		inflateEnd(&zs);
	streaming = 0;
	fd = f;
	memcpy(gin, head, n);
	ilo = 0;
	ihi = n;
	ibase = 0;
	ieof = 0;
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
	n = IN_SIZE - ihi < READ_SIZE ? IN_SIZE - ihi : READ_SIZE;
	while ((n = read(fd, gin + ihi, n)) < 0 && errno == EINTR)
		;
	if (n < 0)
		return -1;
	if (n == 0)
		ieof = 1;
	ihi += n;
	bytesread += n;
	progress(0);
	return n;
}

/* Go on at the next member from gin[from] on; what is passed over is
 * said to be junk, unless it is a lost member's. */
static void
resync(int from, int quiet)
{
	const char *p;

	if (!quiet)
		say(junk, "%s", offsetat(ibase + ilo));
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
	say(r == Z_BUF_ERROR ? cutshort : damaged, "%s", offsetat(memberat));
	if (memberat + 1 >= ibase)
		resync(memberat + 1 - ibase, 1);
	else
		resync(ilo, 1);
	return GAP;
}

int
gzipfill(char *out, int room, long long *begins)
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
		/* Too large to take whole, damaged or cut short: zlib tells. */
		memset(&zs, 0, sizeof zs);
		if (inflateInit2(&zs, 15 + 16) != Z_OK)
			fatal("zlib");
		streaming = 1;
		*begins = memberat = ibase + ilo;
	}
}
