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

enum { BLANKS_MAX = 64 << 10 };	/* blank lines before a crawl, at most */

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

/* The blank lines at wlo: how many bytes. */
static int
blanks(struct source *s)
{
	int k;

	for (k = s->wlo; k < s->whi && (s->win[k] == '\r' || s->win[k] == '\n'); k++)
		;
	return k - s->wlo;
}

void
readfile(struct say *sy, struct pages *pg, int fd, const struct reading *how)
{
	struct source s;
	int r = 1, k;

	sourceopen(&s, fd, pg, sy, how->threads);
	s.status = how->status;
	/* Enough to tell WARC or ARC, past the blank lines some writers put
	 * before the first record, or what is held before a loss. */
	while ((k = blanks(&s)) < BLANKS_MAX && s.whi - s.wlo - k < 11 &&
	    ((r = sourcefill(&s)) > 0 || (r == GAP && s.whi == s.wlo)))
		;
	if (r >= 0 || r == GAP) {
		k = blanks(&s);
		if (iswarc(s.win + s.wlo + k, s.whi - s.wlo - k)) {
			s.wlo += k;
			r = warcread(&s);
		} else if (isarc(s.win + s.wlo + k, s.whi - s.wlo - k)) {
			s.wlo += k;
			r = arcread(&s);
		} else {
			r = plain(&s, r);
		}
	}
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
		pagesdecoded(pg, k);
		pageadded(pg, k);
	}
	if (k < 0)
		sayerror(sy, errno);
	pageend(pg);
}

/* Of a URL's transfer, for the progress shown. */
static void
came(void *pg, long long n)
{
	pagesfetched((struct pages *)pg, n);
}

static void
waiting(void *pg, const char *note)
{
	pagesnote((struct pages *)pg, note);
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

	t.came = came;
	t.waiting = waiting;
	t.arg = pg;
	pagesfromurl(pg);
	for (;;) {
		f = fetchopen(url, &t, how->retries, &fd);
		if (how->plain)
			asis(sy, pg, fd);
		else
			readfile(sy, pg, fd, how);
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
		readfile(sy, pg, fd, how);
	pageend(pg);
	if (path != NULL)
		close(fd);
}
