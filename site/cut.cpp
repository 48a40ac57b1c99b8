#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "capacity.h"
#include "cut.h"
#include "say.h"
#include "scan.h"

enum {
	/* A piece of a few megabytes takes a few milliseconds: big enough
	 * that starting tag_counter is not the cost, small enough that every
	 * core soon has one. */
	PIECE_BYTES = INPUT_SIZE - 1 < (8 << 20) ? INPUT_SIZE - 1 : 8 << 20,
	NAME_LEN = ROW_SIZE - 1,
	SPAN = 64,		/* the bytes one mask tells of */
	CHUNK = 256 << 10,	/* text taken in at once: in the cache still */
	PIPE_SIZE = 1 << 20,	/* the most a pipe may hold, unprivileged */
	PATH_SIZE = 4096,
	EOT = 0x1A,
};
static_assert(PIECE_BYTES > NAME_LEN + 2, "a piece must hold a whole name");

/* The distinct names of the piece, as keys: a name of up to eight bytes
 * is its own key, a longer one a hash of it. Two long names with one key
 * would pass for one, and a piece could then hold more names than the
 * table: tag_counter would refuse it and the run fail, never count short. */
constexpr int
log2of(int n)
{
	return n > 1 ? 1 + log2of(n / 2) : 0;
}
enum { SLOTS = slotsfor(TABLE_ROWS), SLOT_BITS = log2of(SLOTS) };
static uint64_t seen[SLOTS];	/* 0: free */
static int distinct;

static const char *dir;	/* 0: the pieces go to standard output */
static char piece[PIECE_BYTES + SPAN];	/* a span may be read past the text */
static int len;		/* bytes in the piece */
static int names;	/* names started in it */
static long pieces;	/* pieces begun */

/* The scan, carried from text to text, page to page, piece to piece. */
static int inname;	/* a name is in progress */
static int start;	/* the offset of its "<" */
static int skipping;	/* it is too long: left out to its end */

/* The page: where in the piece it starts, the names before it, whether a
 * piece holding some of it has gone, its last byte; and for its messages,
 * the line feeds in it before linepos. */
static int inpage, pagestart, pagenames, pagegone;
static char pagelast;
static long pagesbegun;
static char where[64];
static int linepos;
static long linesbefore;
static char longkind[64];

void
fatal(const char *what)
{
	fprintf(stderr, "tag_counter_site: %s: %s\n", what, strerror(errno));
	_exit(2);
}

static int share;

void
cutstart(const char *d, int s)
{
	dir = d;
	share = s;
	snprintf(longkind, sizeof longkind, "tag name longer than %d characters", NAME_LEN);
}

/* The line feeds in piece[from, to), a block at a time. */
static long
lines(int from, int to)
{
	long n = 0;
	int i;

	for (i = from; i + BLOCK <= to; i += BLOCK)
		n += __builtin_popcount(bits(equal(load(piece + i), '\n')));
	for (; i < to; i++)
		n += piece[i] == '\n';
	return n;
}

/* The name of a piece, ended by its NUL, for the runs. */
static void
named(const char *path)
{
	if (write(1, path, strlen(path) + 1) < 0)
		fatal("standard output");
}

static int
put(int fd, const char *p, int n)
{
	int k;

	for (; n > 0; p += k, n -= k)
		if ((k = write(fd, p, n)) < 0 && errno != EINTR)
			return -1;
		else if (k < 0)
			k = 0;
	return 0;
}

/* piece[0, c) is gone: what follows moves to the front. */
static void
shift(int c)
{
	if (inpage) {
		if (linepos < c) {
			linesbefore += lines(linepos, c);
			linepos = 0;
		} else {
			linepos -= c;
		}
		if (pagestart < c) {
			pagegone = 1;
			pagestart = 0;
		} else {
			pagestart -= c;
		}
		pagenames = 0;
	}
	memmove(piece, piece + c, len - c);
	len -= c;
	start -= c;
	names = 0;
	memset(seen, 0, sizeof seen);
	distinct = 0;
}

/* Write piece[0, c) out: to a named pipe, which a run reads as it is
 * written, or to standard output, ended by a tab, where the run stops. A
 * run that stops reading early (EPIPE) has failed, and says why; the
 * script finds it out. */
static void
cutat(int c)
{
	char path[PATH_SIZE], t;
	int fd;

	if (c == 0)
		return;
	if (!dir) {
		/* One write: the tab in place of the next byte, for a moment. */
		t = piece[c];
		piece[c] = '\t';
		if (put(1, piece, c + 1) != 0)
			fatal("standard output");
		piece[c] = t;
		shift(c);
		return;
	}
	snprintf(path, sizeof path, "%s/%04d-%08ld", dir, share, pieces++);
	if (mkfifo(path, 0600) != 0)
		fatal(path);
	named(path);
	while ((fd = open(path, O_WRONLY)) < 0 && errno == EINTR)
		;
	if (fd < 0)
		fatal(path);
	fcntl(fd, F_SETPIPE_SZ, PIPE_SIZE);
	if (put(fd, piece, c) != 0 && errno != EPIPE)
		fatal(path);
	if (close(fd) != 0 && errno != EPIPE)
		fatal(path);
	shift(c);
}

/* The key of the name of n bytes at p. */
static uint64_t
keyof(const char *p, int n)
{
	const uint64_t k = 0x9E3779B97F4A7C15ull;
	uint64_t w, h = n;
	int i;

	for (i = 0; i + 8 < n; i += 8) {
		memcpy(&w, p + i, 8);
		h = (h ^ w) * k;
	}
	memcpy(&w, p + i, 8);
	if (n - i < 8)
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
		w &= ~0ull << 8 * (8 - (n - i));
#else
		w &= ~0ull >> 8 * (8 - (n - i));
#endif
	if (n <= 8)
		return w;	/* no NUL in a name: never 0 */
	h = (h ^ w) * k;
	return (h ^ h >> 32) | 1;
}

/* Is the key new to the piece? If so, it is one more distinct name. */
static int
isnew(uint64_t key)
{
	uint32_t i = (key * 0x9E3779B97F4A7C15ull) >> (64 - SLOT_BITS);

	for (; seen[i] != 0; i = (i + 1) & (SLOTS - 1))
		if (seen[i] == key)
			return 0;
	seen[i] = key;
	distinct++;
	return 1;
}

/* No "<" in piece[from, to) starts a name: each becomes a space. */
static void
blank(int from, int to)
{
	char *p = piece + from, *end = piece + to;

	while ((p = (char *)memchr(p, '<', end - p)) != NULL)
		*p++ = ' ';
}

/* The name at start, to upto at least, is too long: say so, and leave it
 * out. Where is said only while such messages are shown: binary input
 * holds many, and counting its lines each time would cost. */
static void
toolong(int upto)
{
	if (saying(longkind)) {
		linesbefore += lines(linepos, start);
		linepos = start;
		say(longkind, "%sline %ld: ", where, linesbefore + 1);
	} else {
		say(longkind, "%s", "");
	}
	blank(start, upto);
	names--;
}

/* The name from start ends at e: it is one more distinct name if it is
 * new and not empty, and if the table has no room for it, it begins the
 * next piece. The bytes the piece moved by. */
static int
ended(int e)
{
	int n = e - start - 1;
	uint64_t key;

	/* CR LF is one LF: a CR before the LF that ends it is none. */
	if (piece[e] == '\n' && n > 0 && piece[e - 1] == '\r')
		n--;
	if (n > NAME_LEN) {
		toolong(e);
		return 0;
	}
	/* An empty name, as of every closing tag, is never counted: its "<"
	 * is left out, and the run has one name fewer to take. */
	if (n == 0) {
		piece[start] = ' ';
		names--;
		return 0;
	}
	if (!isnew(key = keyof(piece + start + 1, n)) || distinct <= TABLE_ROWS)
		return 0;
	n = start;
	cutat(n);
	names = 1;
	isnew(key);
	return n;
}

/* The "<" and the terminators of piece[i, i + n), n at most SPAN. */
static void
masks(int i, int n, uint64_t *lt, uint64_t *te)
{
	uint64_t l = 0, t = 0;
	block b;
	int k;

	for (k = 0; k < SPAN; k += BLOCK) {
		b = load(piece + i + k);
		l |= (uint64_t)bits(equal(b, '<')) << k;
		t |= (uint64_t)terminators(b) << k;
	}
	if (n < SPAN) {
		l &= (1ull << n) - 1;
		t &= (1ull << n) - 1;
	}
	*lt = l;
	*te = t;
}

/* The bits of m from k on. */
static inline uint64_t
from(uint64_t m, int k)
{
	return k >= SPAN ? 0 : m & ~0ull << k;
}

/* Follow the names through piece[i, len), a span at a time: a name starts
 * at the first "<" after a terminator, and runs to the next terminator. */
static void
scan(int i)
{
	uint64_t lt, te, m;
	int n, k;

	for (; i < len; i += n) {
		n = len - i < SPAN ? len - i : SPAN;
		masks(i, n, &lt, &te);
		if (!inname && lt == 0)
			continue;
		for (k = 0;;) {
			if (!inname) {
				if ((m = from(lt, k)) == 0)
					break;
				k = __builtin_ctzll(m);
				if (names == SCRATCH_ROWS) {
					cutat(i + k);
					i -= i + k;
				}
				names++;
				inname = 1;
				start = i + k++;
			} else {
				m = from(te, k);
				if (skipping)
					blank(i + k, m != 0 ? i + __builtin_ctzll(m) : i + n);
				if (m == 0)
					break;
				k = __builtin_ctzll(m);
				if (!skipping)
					i -= ended(i + k);
				inname = skipping = 0;
				k++;
			}
		}
		/* Too long already, whatever ends it: a CR may yet prove to be
		 * the first half of a CR LF, and no more. */
		if (inname && !skipping && i + n - start - 1 > NAME_LEN + 1) {
			toolong(i + n);
			skipping = 1;
		}
	}
}

/* The piece is full: it ends before the page in progress, which moves to
 * the next piece whole, if a page came before it; else at the name in
 * progress, if any. */
static void
full(void)
{
	int skipped = skipping;

	if (inpage && pagestart > 0) {
		cutat(pagestart);
		inname = skipping = 0;
		scan(0);	/* the page again, for the counts */
		if (skipped)
			inname = skipping = 1;
		return;
	}
	if (inname && !skipping) {
		cutat(start);
		names = 1;
	} else {
		cutat(len);
	}
}

/* Tab, NUL and Ctrl-Z become spaces, so that nothing ends the text early:
 * a block at a time, byte by byte in a block that holds one. */
static void
spaces(char *p, char *end)
{
	unsigned m;
	block b;

	for (; end - p >= BLOCK; p += BLOCK) {
		b = load(p);
		for (m = bits(either(either(equal(b, '\t'), equal(b, '\0')), equal(b, EOT)));
		    m != 0; m &= m - 1)
			p[first(m)] = ' ';
	}
	for (; p < end; p++)
		if (*p == '\t' || *p == '\0' || *p == EOT)
			*p = ' ';
}

void
pagebegin(const char *w)
{
	inpage = 1;
	pagestart = linepos = len;
	pagenames = names;
	pagegone = 0;
	pagelast = '\n';
	linesbefore = 0;
	snprintf(where, sizeof where, "%s", w);
	pagesbegun++;
}

char *
pageroom(long *n)
{
	if (len == PIECE_BYTES)
		full();
	*n = PIECE_BYTES - len < CHUNK ? PIECE_BYTES - len : CHUNK;
	return piece + len;
}

void
pageadded(long n)
{
	if (n <= 0)
		return;
	spaces(piece + len, piece + len + n);
	len += n;
	pagelast = piece[len - 1];
	scan(len - n);
}

void
pagetext(const char *p, long n)
{
	char *to;
	long k;

	for (; n > 0; p += k, n -= k) {
		to = pageroom(&k);
		if (k > n)
			k = n;
		memcpy(to, p, k);
		pageadded(k);
	}
}

void
pageend(void)
{
	if (pagelast != '\n')
		pagetext("\n", 1);
	inpage = 0;
}

int
pagedrop(void)
{
	if (pagegone) {
		pageend();	/* what has gone ends as a page ends */
		return 1;
	}
	len = pagestart;
	names = pagenames;
	inname = skipping = 0;
	inpage = 0;
	return 0;
}

long
pagecount(void)
{
	return pagesbegun;
}

void
cutend(void)
{
	cutat(len);
}
