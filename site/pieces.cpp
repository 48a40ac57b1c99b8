/*
 * tag_counter_pieces [-r K/N] DIR [LIST], tag_counter_pieces -s [LIST]:
 * read pages, plain, gzip or in WARC files, and cut their text into pieces
 * that tag_counter counts whole, for tag_counter_site.
 *
 * What is read is each file named in LIST (each path ended by a NUL), in
 * order, or else standard input. A file or stream of gzip is decompressed;
 * one that begins with a WARC record is read as WARC, and its pages are
 * counted; any other is a page, or in a stream one text of pages. The
 * pieces are named pipes in DIR, or with -s go to standard output, each
 * ended by a tab (for GNU parallel's --pipe). With -r K/N, only the
 * K-th of N runs of the list is read (from 0), and its pieces are named to
 * follow those of the runs before it, so that N cutters may read one list
 * on N cores. What cannot be read is named on standard error and left
 * out; all else is counted. On a terminal, standard error shows how far
 * the reading is.
 *
 * Exit status: 0; 1 when something was left out; 2 when a piece could not
 * be written, or on wrong use.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cut.h"
#include "say.h"
#include "source.h"
#include "warc.h"

enum { READ_SIZE = 64 << 10, PATH_SIZE = 4096 };

/* The source as one page, or in a stream one text of pages; a gzip member
 * lost (and said so) ends a page there. */
static int
pages(void)
{
	char *p;
	long n;
	int r;

	pagebegin("");
	for (;;) {
		pagetext(win + wlo, whi - wlo);
		wlo = whi;
		/* Plain text is read straight into the piece. */
		if (!gzipped) {
			p = pageroom(&n);
			r = sourceread(p, n);
			pageadded(r);
		} else {
			r = sourcefill();
		}
		if (r == 0)
			break;
		if (r == GAP) {
			pageend();
			pagebegin("");
		} else if (r < 0) {
			pagedrop();
			return -1;
		}
	}
	pageend();
	return 0;
}

/* Count what fd holds, named name. */
static void
readfile(int fd, const char *name)
{
	int r = 1;

	sayfile(name);
	sourceopen(fd);
	/* Enough to tell WARC. */
	while (whi - wlo < 10 && ((r = sourcefill()) > 0 || r == GAP))
		;
	if (r >= 0)
		r = iswarc(win + wlo, whi - wlo) ? warcread() : pages();
	if (r < 0) {
		fprintf(stderr, "tag_counter_site: %s: %s\n", name, strerror(errno));
		status = 1;
	}
	saidfile();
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

static void
usage(void)
{
	fputs("usage: tag_counter_pieces [-r K/N] DIR [LIST]\n"
	    "       tag_counter_pieces -s [LIST]\n", stderr);
	exit(2);
}

/* The files of LIST, of share k of n, or -1 at the end of the list: the
 * shares are runs of the list, so that each is joined in order. */
static int share, shares = 1;
static long listed, at;

static int
nextfile(int list, char *path)
{
	for (; nextpath(list, path); at++)
		if (at * shares / listed == share)
			return at++;
	return -1;
}

/* The list again, from its first path. */
static void
again(int list, const char *name)
{
	if (lseek(list, 0, SEEK_SET) != 0)
		fatal(name);
	at = 0;
}

int
main(int argc, char *argv[])
{
	static char path[PATH_SIZE];
	struct stat st;
	int c, fd, list, out = 0;

	while ((c = getopt(argc, argv, "sr:")) != -1)
		if (c == 's')
			out = 1;
		else if (c != 'r' || sscanf(optarg, "%d/%d", &share, &shares) != 2 ||
		    shares < 1 || share < 0 || share >= shares)
			usage();
	argc -= optind;
	argv += optind;
	if (argc < 1 - out || argc > 2 - out)
		usage();
	/* A run that stops reading its piece has failed, and says why: the
	 * pieces go on, and the script names it. */
	signal(SIGPIPE, SIG_IGN);
	cutstart(out ? NULL : *argv++, share);
	argc -= !out;
	/* One share shows how far the reading is. */
	if (share > 0)
		quiet();
	if (argc == 0) {
		if (isatty(2) && fstat(0, &st) == 0 && S_ISREG(st.st_mode))
			bytestotal = st.st_size;
		readfile(0, "standard input");
	} else {
		if ((list = open(argv[0], O_RDONLY)) < 0)
			fatal(argv[0]);
		while (nextpath(list, path))
			listed++;
		/* The bytes to read, for the progress shown. */
		again(list, argv[0]);
		while (isatty(2) && nextfile(list, path) >= 0)
			if (stat(path, &st) == 0)
				bytestotal += st.st_size;
		again(list, argv[0]);
		while (nextfile(list, path) >= 0) {
			if ((fd = open(path, O_RDONLY)) < 0) {
				fprintf(stderr, "tag_counter_site: %s: %s\n", path, strerror(errno));
				status = 1;
				continue;
			}
			readfile(fd, path);
			close(fd);
		}
	}
	cutend();
	progress(1);
	return status;
}
