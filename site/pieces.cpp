/*
 * tag_counter_pieces [-f] DIR [LIST]: read pages, plain, gzip or in WARC
 * files, and cut their text into pieces that tag_counter counts whole,
 * for tag_counter_site.
 *
 * What is read is each file named in LIST (each path ended by a NUL), in
 * order, or else standard input. A file or stream of gzip is decompressed;
 * one that begins with a WARC record is read as WARC, and its pages are
 * counted; any other is a page, or in a stream one text of pages. The
 * pieces are named pipes in DIR, or with -f files. What cannot be read is
 * named on standard error and left out; all else is counted. On a
 * terminal, standard error shows how far the reading is.
 *
 * Exit status: 0; 1 when something was left out; 2 when a piece could not
 * be written, or on wrong use.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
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
	int r;

	pagebegin("");
	for (;;) {
		pagetext(win + wlo, whi - wlo);
		wlo = whi;
		if ((r = sourcefill()) == 0)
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

int
main(int argc, char *argv[])
{
	static char path[PATH_SIZE];
	struct stat st;
	int fd, list, files = argc > 1 && strcmp(argv[1], "-f") == 0;

	argc -= files;
	argv += files;
	if (argc < 2 || argc > 3) {
		fputs("usage: tag_counter_pieces [-f] DIR [LIST]\n", stderr);
		return 2;
	}
	/* A run that stops reading its piece has failed, and says why: the
	 * pieces go on, and the script names it. */
	signal(SIGPIPE, SIG_IGN);
	cutstart(argv[1], !files);
	if (argc == 2) {
		if (isatty(2) && fstat(0, &st) == 0 && S_ISREG(st.st_mode))
			bytestotal = st.st_size;
		readfile(0, "standard input");
	} else {
		if ((list = open(argv[2], O_RDONLY)) < 0)
			fatal(argv[2]);
		/* The bytes to read, for the progress shown. */
		while (isatty(2) && nextpath(list, path))
			if (stat(path, &st) == 0)
				bytestotal += st.st_size;
		if (isatty(2) && lseek(list, 0, SEEK_SET) != 0)
			fatal(argv[2]);
		while (nextpath(list, path)) {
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
