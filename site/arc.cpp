/*
 * ARC versions 1 and 2. A record is a header line, "URL IP-address Archive-date Content-type
 * Archive-length" (version 2 puts "Result-code Checksum Location Offset
 * Filename" before the length), then that many bytes (for a page fetched over HTTP,
 * the response as received), then a line feed; the first record
 * (filedesc://) describes the file. The URL may hold spaces, so the
 * fields are read from the right. A record is a page when its HTTP
 * Content-Type, or with none the header line's, is of an HTML type. One
 * that cannot be read whole is left out, named, and reading goes on at
 * the next header line that parses.
 */
#include <stdio.h>
#include <string.h>

#include "arc.h"
#include "http.h"
#include "pages.h"
#include "record.h"
#include "say.h"
#include "source.h"
#include "status.h"

enum {
	MAGIC_LEN = 11,			/* "filedesc://" */
	LINE_MAX = 64 << 10,		/* a header line, at most */
	HELD_MAX = WINDOW / 2,		/* a record held whole, at most */
};

static const char badline[] = "its header line does not parse";
static const char runspast[] = "its length runs past the end of the file";
static const char mismatch[] = "its length does not end the record";
static const char inpart[] = "the record ends short of its length: its page counted in part";
static const char counted[] = "its length does not end the record: its page counted";

/* What a header line says. */
struct head {
	long long length;
	int typeat, typelen;	/* the content type, from the line's start */
};

struct arc {
	struct crawl c;		/* first: the records' loop has it */
	struct source *s;
	struct head h;		/* of the record at wlo */
	int version;		/* as the first record says: 1 or 2 */
	int first;		/* the first record is yet to come */
};

/* The last word of p[0, *n): where it begins, its length in *len; *n is
 * cut to before the blanks before it. */
static const char *
lastword(const char *p, int *n, int *len)
{
	int e = *n, b;

	while (e > 0 && p[e - 1] == ' ')
		e--;
	for (b = e; b > 0 && p[b - 1] != ' '; b--)
		;
	*len = e - b;
	for (*n = b; *n > 0 && p[*n - 1] == ' '; (*n)--)
		;
	return p + b;
}

static int
digits(const char *p, int n)
{
	int i;

	for (i = 0; i < n; i++)
		if (p[i] < '0' || p[i] > '9')
			return 0;
	return n > 0;
}

/* Does p[0, n) begin with a URL's scheme ("http:", "filedesc:", "dns:")? */
static int
scheme(const char *p, int n)
{
	int i;

	for (i = 0; i < n && ((p[i] | 0x20) >= 'a' && (p[i] | 0x20) <= 'z'); i++)
		;
	return i > 0 && i < n && p[i] == ':';
}

/* Does the line p[0, n), without its line feed, parse as a header of
 * the version? Version 2 puts five more fields before the length. */
static int
parse(const char *p, int n, int version, struct head *h)
{
	const char *w;
	int i, len;

	while (n > 0 && p[n - 1] == '\r')
		n--;
	for (i = 0; i < n; i++)
		if ((unsigned char)p[i] < ' ' && p[i] != '\t')
			return 0;
	w = lastword(p, &n, &len);
	if (!digits(w, len) || len > 15)
		return 0;
	for (h->length = 0, i = 0; i < len; i++)
		h->length = h->length * 10 + w[i] - '0';
	for (i = 0; version == 2 && i < 5; i++)
		if (lastword(p, &n, &len), len == 0)
			return 0;
	w = lastword(p, &n, &h->typelen);
	h->typeat = w - p;
	w = lastword(p, &n, &len);	/* the date: YYYYMMDDhhmmss */
	if (h->typelen == 0 || !digits(w, len) || len < 8 || len > 17)
		return 0;
	lastword(p, &n, &len);		/* the IP address */
	return len > 0 && scheme(p, n);
}

/* Does p[0, n) begin with a header line? */
static int
isheader(const char *p, int n)
{
	const char *nl = (const char *)memchr(p, '\n', n < LINE_MAX ? n : LINE_MAX);
	struct head h;

	return nl != NULL && (parse(p, nl - p, 1, &h) || parse(p, nl - p, 2, &h));
}

/* A file whose first record (filedesc://) was lost, in a gzip member
 * that did not decode, begins with the next: an ARC file still. */
int
isarc(const char *p, int n)
{
	return (n >= MAGIC_LEN && memcmp(p, "filedesc://", MAGIC_LEN) == 0) || isheader(p, n);
}

/* The line at wlo + at, held whole: its length with its line feed; 0 if
 * the source ends first, FULL if it is longer than a header line may be,
 * or what sourcefill said. */
static int
line(struct source *s, int at)
{
	const char *nl;
	int from = at, r;

	for (;;) {
		nl = (const char *)memchr(s->win + s->wlo + from, '\n', s->whi - s->wlo - from);
		if (nl != NULL)
			return nl + 1 - (s->win + s->wlo + at);
		if (s->whi - s->wlo - at > LINE_MAX)
			return FULL;
		from = s->whi - s->wlo;
		if ((r = sourcefill(s)) <= 0)
			return r;
	}
}

/* Is a header line that parses at wlo + at, of len bytes? The first
 * tells the version: version 2 writes its own fields there too. */
static int
headerat(struct arc *a, int at, int len, struct head *h)
{
	const char *p = a->s->win + a->s->wlo + at;

	if (len > 0 && a->first && !parse(p, len - 1, a->version, h) && parse(p, len - 1, 2, h))
		a->version = 2;
	return len > 0 && parse(p, len - 1, a->version, h);
}

/* Pass over the rest of the line at wlo: 1, or what sourcefill said. */
static int
skipline(struct source *s)
{
	const char *nl;
	int r;

	for (;;) {
		if ((nl = (const char *)memchr(s->win + s->wlo, '\n', s->whi - s->wlo)) != NULL) {
			s->wlo = nl + 1 - s->win;
			return 1;
		}
		s->wlo = s->whi;
		if ((r = sourcefill(s)) <= 0)
			return r;
	}
}

/* Go on at the next line from wlo on that is a header: 1, or what
 * sourcefill said. After bytes lost, what follows begins a line. */
static int
findheader(struct arc *a)
{
	struct source *s = a->s;
	int k;

	for (;;) {
		if ((k = line(s, 0)) > 0) {
			if (headerat(a, 0, k, &a->h))
				return 1;
			s->wlo += k;
		} else if (k == FULL) {
			if ((k = skipline(s)) != 1)
				return k;
		} else {
			if (k == 0)
				s->wlo = s->whi;
			return k;
		}
	}
}

/* Does the record end at wlo + at: the end of the file, a line feed, or
 * straight on the next header line (some writers put no line feed)? */
static int
ended(struct arc *a, long long at)
{
	struct source *s = a->s;
	struct head h;
	int k;

	if (s->whi - s->wlo == at || s->win[s->wlo + at] == '\n')
		return 1;
	return (k = line(s, at)) > 0 && headerat(a, at, k, &h);
}

/* Is the record at wlo, whose block of n bytes (or its first part) is at
 * block, a page? Its HTTP header, if it has one. */
static int
ispage(struct crawl *c, const char *block, long long n, struct http *h)
{
	struct arc *a = (struct arc *)c;

	/* One with no HTTP header has no status to be left out for. */
	if (httphead(block, n, h) && !statuswanted(a->s->status, h->status))
		return 0;
	if (h->type != NULL)
		return ishtml(h->type, h->typelen);
	return ishtml(a->s->win + a->s->wlo + a->h.typeat, a->h.typelen);
}

/* The record at wlo, whose header line (parsed) is len bytes: 1 when it
 * has been read, whole or not, 0 at the end, or what sourcefill said. */
static int
record(struct crawl *c, int len)
{
	struct arc *a = (struct arc *)c;
	struct source *s = a->s;
	struct http h;
	long long n = a->h.length;
	int r;

	a->first = 0;
	if (len + n + 1 > HELD_MAX)
		return crawllarge(c, len, n, NULL);
	if ((r = sourceneed(s, len + n + 1)) == 0 && s->whi - s->wlo < len + n)
		return crawllost(c, runspast, len);
	if (r < 0)
		return r;
	if (!ended(a, len + n))
		return crawllost(c, mismatch, len);
	/* "1 0 Alexa Internet", or "2 0 ...": the version of the rest. */
	if (memcmp(s->win + s->wlo, "filedesc:", 9) == 0 && n >= 2 &&
	    s->win[s->wlo + len] == '2' && s->win[s->wlo + len + 1] == ' ')
		a->version = 2;
	if (ispage(c, s->win + s->wlo + len, n, &h))
		recordpage(s, &c->un, len, n, &h, 0);
	s->wlo += len + n;
	return 1;
}

/* The header line at wlo, as struct crawl says. The first record is no
 * longer to come once one has been tried. */
static int
header(struct crawl *c)
{
	struct arc *a = (struct arc *)c;
	int k = line(a->s, 0);

	if (k > 0 && !headerat(a, 0, k, &a->h))
		k = NOTHEADER;
	if (k <= 0)
		a->first = 0;
	return k;
}

/* Go on at the next header line after the line at wlo: 1, or what
 * sourcefill said. */
static int
next(struct crawl *c)
{
	struct arc *a = (struct arc *)c;
	int r;

	a->first = 0;
	if ((r = skipline(a->s)) != 1)
		return r;
	return findheader(a);
}

/* A line feed ends a record, or the end of the file, or the next header
 * line straight after it. */
static int
ends(struct crawl *c, int *len)
{
	struct arc *a = (struct arc *)c;
	int r;

	if ((r = sourceneed(a->s, 1)) < 0)
		return r;
	*len = 0;
	return ended(a, 0) ? 1 : NOTEND;
}

int
arcread(struct source *s)
{
	struct arc a;
	int r;

	memset(&a, 0, sizeof a);
	a.s = a.c.s = s;
	a.c.sy = s->sy;
	a.c.pg = a.c.un.pg = s->pg;
	a.c.header = header;
	a.c.record = record;
	a.c.next = next;
	a.c.ends = ends;
	a.c.ispage = ispage;
	a.c.notheader = a.c.toolong = badline;
	a.c.runspast = runspast;
	a.c.mismatch = mismatch;
	a.c.inpart = inpart;
	a.c.counted = counted;
	a.version = 1;
	a.first = 1;
	s->isrecord = isheader;
	r = crawlrecords(&a.c);
	unpackfree(&a.c.un);
	return r;
}
