#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "arc.h"
#include "fetch.h"
#include "pages.h"
#include "read.h"
#include "say.h"
#include "source.h"
#include "warc.h"

/* The source as one page, or in a stream one text of pages; a gzip member
 * or zstd frame lost (and said so) ends a page there, as r says it did
 * after what is held. */
static int
plain(struct source *s, int r)
{
	struct pages *pg = s->pg;
	char *p;
	long n;

	pagebegin(pg);
	for (;;) {
		if (s->whi > s->wlo)
			pagetext(pg, s->win + s->wlo, s->whi - s->wlo);
		s->wlo = s->whi;
		if (r == GAP) {
			pageend(pg);
			pagebegin(pg);
		}
		/* Plain text is read straight into the page. */
		if (!s->packed) {
			p = pageroom(pg, &n);
			r = sourceread(s, p, n > 1 << 30 ? 1 << 30 : n);
			pageadded(pg, r > 0 ? r : 0);
		} else {
			r = sourcefill(s);
		}
		if (r == 0)
			break;
		if (r < 0 && r != GAP) {
			pagedrop(pg);
			return -1;
		}
	}
	pageend(pg);
	return 0;
}

void
readfile(struct say *sy, struct pages *pg, int fd, const char *name)
{
	struct source s;
	int r = 1;

	(void)name;	/* sy names the file */
	sourceopen(&s, fd, pg, sy);
	/* Enough to tell WARC or ARC, or what is held before a loss. */
	while (s.whi - s.wlo < 11 && ((r = sourcefill(&s)) > 0 || (r == GAP && s.whi == s.wlo)))
		;
	if (r >= 0 || r == GAP)
		r = iswarc(s.win + s.wlo, s.whi - s.wlo) ? warcread(&s) :
		    isarc(s.win + s.wlo, s.whi - s.wlo) ? arcread(&s) : plain(&s, r);
	if (r < 0)
		sayerror(sy, errno);
	sourceclose(&s);
}

/* What fd holds, as one plain page whatever it is. */
static void
asis(struct say *sy, struct pages *pg, int fd)
{
	char *p;
	long n;
	ssize_t k;

	pagebegin(pg);
	for (;;) {
		p = pageroom(pg, &n);
		if ((k = read(fd, p, n > 1 << 30 ? 1 << 30 : n)) < 0 && errno == EINTR)
			continue;
		if (k <= 0)
			break;
		pagesread(pg, k);
		pageadded(pg, k);
	}
	if (k < 0)
		sayerror(sy, errno);
	pageend(pg);
}

/* A URL, fetched as it is read; when the transfer must begin again,
 * read again, and when it cannot be had whole, left out. */
static void
readurl(struct say *sy, struct pages *pg, const char *url, const struct reading *how)
{
	struct tried t = {};
	struct fetch *f;
	char why[512], made[320];
	int fd, r;

	for (;;) {
		f = fetchopen(url, &t, how->retries, &fd);
		if (how->plain)
			asis(sy, pg, fd);
		else
			readfile(sy, pg, fd, url);
		pageend(pg);
		if ((r = fetchclose(f, &t, why, sizeof why)) == FETCHED) {
			fetchmade(&t, made, sizeof made);
			pagesmade(pg, made);
			return;
		}
		/* What was read of it, and said of it, goes. */
		pagesforget(pg);
		sayforget(sy);
		if (r == LOST) {
			say(sy, "", "%s, left out", why);
			sy->failed = 1;
			return;
		}
	}
}

void
readpath(struct say *sy, struct pages *pg, const char *path, const struct reading *how)
{
	int fd = 0;

	if (isurl(path)) {
		readurl(sy, pg, path, how);
		return;
	}
	if (path != NULL && (fd = open(path, O_RDONLY)) < 0) {
		sayerror(sy, errno);
		return;
	}
	if (how->plain)
		asis(sy, pg, fd);
	else
		readfile(sy, pg, fd, sy->file);
	pageend(pg);
	if (path != NULL)
		close(fd);
}
