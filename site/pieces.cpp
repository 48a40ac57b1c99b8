/*
 * tag_counter_pieces DIR [LIST]: join pages into one text and cut it into
 * pieces that tag_counter counts whole, for tag_counter_site.
 *
 * The text is that of the files named in LIST (each path ended by a NUL),
 * in order, or else of standard input. Tab, NUL and Ctrl-Z become spaces
 * and every page ends in a line feed, so nothing cuts a run short. Each
 * piece goes to DIR/NNNNNNNN, and its name, ended by a NUL, to standard
 * output once the piece is whole.
 *
 * A piece is cut only where no tag name is in progress, so the reports of
 * the pieces add up to the report of the whole text. It holds at most
 * PIECE_BYTES bytes, SCRATCH_ROWS names started and TABLE_ROWS distinct
 * names, within tag_counter's capacities. A name too long for
 * tag_counter's rows is named on standard error and left out, and so is a
 * file that cannot be read; all else is counted. On a terminal, standard
 * error shows how far the reading is.
 *
 * Exit status: 0; 1 when something was left out; 2 when a piece could not
 * be written, or on wrong use.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "capacity.h"
#include "scan.h"

enum {
	/* A piece of a few megabytes takes a few milliseconds: big enough
	 * that starting tag_counter is not the cost, small enough that every
	 * core soon has one. */
	PIECE_BYTES = INPUT_SIZE - 1 < (8 << 20) ? INPUT_SIZE - 1 : 8 << 20,
	NAME_LEN = ROW_SIZE - 1,
	READ_SIZE = 64 << 10,
	PATH_SIZE = 4096,
	EOT = 0x1A,
};
static_assert(PIECE_BYTES > NAME_LEN + 2, "a piece must hold a whole name");

/* The distinct names of the piece, as fingerprints: a hashed set with
 * twice as many slots as the table has rows. Two names with one
 * fingerprint would pass for one, and a piece could then hold more names
 * than the table: tag_counter would refuse it, and the run fail, never
 * count short. */
enum { SLOTS = slotsfor(TABLE_ROWS) };
static uint64_t seen[SLOTS];	/* 0: free */
static int distinct;

static const char *dir;
static char piece[PIECE_BYTES];
static int len;		/* bytes in the piece */
static int names;	/* names started in it */
static long pieces;	/* pieces written */
static int status;

/* The scan, carried over from read to read, page to page, piece to piece. */
static int inname;	/* a name is in progress */
static int start;	/* the offset of its "<" in the piece */
static int skipping;	/* it is too long: left out to its end */

/* The page: its name, where in the piece it starts (0 when it began in an
 * earlier one), and the lines it had in earlier pieces. */
static const char *page;
static int pagestart;
static long pagelines;

static void
fatal(const char *what)
{
	fprintf(stderr, "tag_counter_site: %s: %s\n", what, strerror(errno));
	_exit(2);
}

static long
lines(int from, int to)
{
	long n = 0;
	const char *p = piece + from, *end = piece + to;

	while ((p = (const char *)memchr(p, '\n', end - p)) != NULL) {
		p++;
		n++;
	}
	return n;
}

/* Write piece[0, cut) out; what follows moves to the front. */
static void
cutat(int cut)
{
	char path[PATH_SIZE];
	const char *p = piece;
	int fd, n, left = cut;

	if (cut == 0)
		return;
	snprintf(path, sizeof path, "%s/%08ld", dir, pieces++);
	if ((fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0600)) < 0)
		fatal(path);
	for (; left > 0; p += n, left -= n)
		if ((n = write(fd, p, left)) < 0 && errno != EINTR)
			fatal(path);
		else if (n < 0)
			n = 0;
	if (close(fd) != 0)
		fatal(path);
	/* The runs start from this name, whole, with its NUL. */
	if (write(1, path, strlen(path) + 1) < 0)
		fatal("standard output");
	if (pagestart < cut) {
		pagelines += lines(pagestart, cut);
		pagestart = 0;
	} else {
		pagestart -= cut;
	}
	memmove(piece, piece + cut, len - cut);
	len -= cut;
	start -= cut;
	names = inname;
	memset(seen, 0, sizeof seen);
	distinct = 0;
}

/* Is the name piece[from, to) new to the piece? If so, it is one more. */
static int
isnew(int from, int to)
{
	uint64_t h = 14695981039346656037ull;	/* FNV-1a */
	int i;

	for (i = from; i < to; i++)
		h = (h ^ (unsigned char)piece[i]) * 1099511628211ull;
	h += h == 0;
	for (i = (h ^ h >> 32) & (SLOTS - 1); seen[i] != 0; i = (i + 1) & (SLOTS - 1))
		if (seen[i] == h)
			return 0;
	seen[i] = h;
	distinct++;
	return 1;
}

/* The name from start to the terminator at i is whole: one more distinct
 * name, if it is new and not empty, and if the table has no room for it,
 * it begins the next piece. Return where i is now. */
static int
whole(int i)
{
	int to = i, cut = start;

	/* CR LF is one LF: a CR before the LF that ends it is none. */
	if (piece[i] == '\n' && to > start + 1 && piece[to - 1] == '\r')
		to--;
	if (to == start + 1 || !isnew(start + 1, to) || distinct <= TABLE_ROWS)
		return i;
	cutat(cut);
	isnew(start + 1, to - cut);
	return i - cut;
}

/* The first terminator in piece[i, len), or len: a block at a time. */
static int
nameend(int i)
{
	unsigned m;

	for (; i + BLOCK <= len; i += BLOCK) {
		if ((m = terminators(load(piece + i))) != 0)
			return i + first(m);
	}
	for (; i < len && !ends(piece[i]); i++)
		;
	return i;
}

/* The name at start is too long: say so, and leave it out up to its end. */
static void
toolong(void)
{
	fprintf(stderr, "tag_counter_site: %s: line %ld: tag name longer than %d characters\n",
	    page, pagelines + lines(pagestart, start) + 1, NAME_LEN);
	status = 1;
	skipping = 1;
	names--;
}

/* Follow the names through piece[i, len), just added. */
static void
scan(int i)
{
	int n;

	while (i < len) {
		if (!inname) {
			if ((i = find(piece, i, len, '<')) == len)
				return;
			if (names == SCRATCH_ROWS) {
				cutat(i);
				i = 0;
			}
			inname = 1;
			start = i++;
			names++;
			continue;
		}
		/* On to the end of the name, or of what has been read. */
		i = nameend(i);
		/* Its characters: CR LF is one LF, so a CR just before the
		 * LF that ends it, or that may yet come, is none. */
		n = i - start - 1;
		if (!skipping && n > NAME_LEN &&
		    (n > NAME_LEN + 1 || piece[i - 1] != '\r' || (i < len && piece[i] != '\n')))
			toolong();
		if (skipping) {
			memmove(piece + start, piece + i, len - i);
			len -= i - start;
			i = start;
		}
		if (i < len) {
			if (!skipping)
				i = whole(i);
			inname = skipping = 0;
			i++;
		}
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

/* Read into the piece from fd, at most the room left; the count, 0 at the
 * end, or -1. lastread: the last byte read, whatever the scan left. */
static char lastread;

static int
add(int fd)
{
	int n;

	if (len == PIECE_BYTES)
		cutat(inname ? start : len);
	do
		n = read(fd, piece + len, PIECE_BYTES - len);
	while (n < 0 && errno == EINTR);
	if (n <= 0)
		return n;
	spaces(piece + len, piece + len + n);
	len += n;
	lastread = piece[len - 1];
	scan(len - n);
	return n;
}

/* How far the reading is, on a terminal, some ten times a second: of
 * total pages, or of total bytes (0: not known). */
static int tty;
static long done, total;

static void
progress(int last)
{
	static struct timespec then;
	struct timespec now;

	if (!tty)
		return;
	clock_gettime(CLOCK_MONOTONIC, &now);
	if (!last && (now.tv_sec - then.tv_sec) * 1000 + (now.tv_nsec - then.tv_nsec) / 1000000 < 100)
		return;
	then = now;
	if (last)
		fputs("\r\033[K", stderr);
	else if (page == NULL)
		fprintf(stderr, "\rtag_counter_site: %ld of %ld pages read", done, total);
	else if (total > 0)
		fprintf(stderr, "\rtag_counter_site: %ld of %ld bytes read", done, total);
	else
		fprintf(stderr, "\rtag_counter_site: %ld bytes read", done);
}

/* Add the page on fd, named name. */
static void
readpage(int fd, const char *name, int stream)
{
	long firstpiece = pieces;
	int n, first = len, firstnames = names;
	char last = '\n';

	page = name;
	pagestart = len;
	pagelines = 0;
	while ((n = add(fd)) != 0) {
		if (n < 0) {
			fprintf(stderr, "tag_counter_site: %s: %s\n", name, strerror(errno));
			status = 1;
			/* Leave out what was read of it, unless a piece holding
			 * some has gone; end what has gone as a page ends. */
			if (pieces == firstpiece) {
				len = first;
				names = firstnames;
				inname = skipping = 0;
			}
			last = 0;
			break;
		}
		last = lastread;
		if (stream) {
			done += n;
			progress(0);
		}
	}
	if (last != '\n') {
		if (len == PIECE_BYTES)
			cutat(inname ? start : len);
		piece[len++] = '\n';
		scan(len - 1);
	}
	page = NULL;
}

/* The next path of the list, ended by a NUL; 0 at its end. */
static int
nextpath(int fd, char *path)
{
	static char buf[READ_SIZE];
	static int have, at;
	int i = 0;

	for (;;) {
		if (at == have) {
			if ((have = read(fd, buf, sizeof buf)) < 0 && errno == EINTR) {
				have = at;
				continue;
			}
			if (have < 0)
				fatal("the list of pages");
			at = 0;
			if (have == 0)
				return 0;
		}
		if (i == PATH_SIZE) {
			errno = ENAMETOOLONG;
			fatal("the list of pages");
		}
		if ((path[i++] = buf[at++]) == '\0')
			return 1;
	}
}

int
main(int argc, char *argv[])
{
	static char path[PATH_SIZE];
	struct stat st;
	int fd, list;

	if (argc < 2 || argc > 3) {
		fputs("usage: tag_counter_pieces DIR [LIST]\n", stderr);
		return 2;
	}
	dir = argv[1];
	tty = isatty(2);
	if (argc == 2) {
		if (fstat(0, &st) == 0 && S_ISREG(st.st_mode))
			total = st.st_size;
		readpage(0, "standard input", 1);
	} else {
		if ((list = open(argv[2], O_RDONLY)) < 0)
			fatal(argv[2]);
		/* The pages to read, for the progress shown. */
		while (tty && nextpath(list, path))
			total++;
		if (tty && lseek(list, 0, SEEK_SET) != 0)
			fatal(argv[2]);
		while (nextpath(list, path)) {
			if ((fd = open(path, O_RDONLY)) < 0) {
				fprintf(stderr, "tag_counter_site: %s: %s\n", path, strerror(errno));
				status = 1;
			} else {
				readpage(fd, path, 0);
				close(fd);
			}
			done++;
			progress(0);
		}
	}
	cutat(len);
	progress(1);
	return status;
}
