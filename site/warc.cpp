/*
 * A record is a version line, header fields, an empty line, a block of
 * Content-Length bytes and two CR LFs. It is a page when it is a response
 * whose payload is of an HTML type (as the crawler identified it, or else
 * as the server said) or a resource of an HTML type; every other record
 * adds nothing. A record is counted only once it is held whole, so one
 * that cannot be read whole is left out, named, and reading goes on at the
 * next record that can be found.
 */
#include <stdio.h>
#include <string.h>

#include "cut.h"
#include "http.h"
#include "say.h"
#include "source.h"
#include "warc.h"

enum {
	VERSION_LEN = 10,		/* "WARC/1.0\r\n" */
	HEADER_MAX = 1 << 20,
	HELD_MAX = WINDOW / 2,		/* a record held whole, at most */
	HTTP_MAX = 1 << 20,		/* of a record too large to hold */
};

static const char junk[] = "junk between records";
static const char cutshort[] = "the file ends inside the record";
static const char runspast[] = "its Content-Length runs past the end of the file";
static const char mismatch[] = "its Content-Length does not end the record";
static const char nolength[] = "no valid Content-Length";
static const char segmented[] = "a segmented record: its page is left out";
static const char toolarge[] = "a page record larger than 32 MiB, encoded: left out";
static const char inpart[] = "the record ends short of its Content-Length: its page counted in part";

/* A field's value: where it is from wlo, and its length. */
struct value {
	int at, len;
};

static struct value type, length, ctype, ptype, segment, truncated;

int
iswarc(const char *p, int n)
{
	return n >= VERSION_LEN && (memcmp(p, "WARC/1.0\r\n", VERSION_LEN) == 0 ||
	    memcmp(p, "WARC/1.1\r\n", VERSION_LEN) == 0);
}

/* Hold win[wlo, wlo + n): 1; else what sourcefill said (0 at the end). */
static int
need(long long n)
{
	int r;

	if (n > WINDOW)
		return FULL;
	while (whi - wlo < n)
		if ((r = sourcefill()) <= 0)
			return r;
	return 1;
}

/* Go on at the next record after wlo, saying junk was passed over unless
 * it is a bad record's: 1, or what sourcefill said. */
static int
findrecord(int quiet)
{
	const char *p;
	int r;

	if (!quiet)
		say(junk, "%s", sourcewhere(wlo));
	for (wlo++;;) {
		for (p = win + wlo; (p = (const char *)memmem(p, whi - (p - win), "WARC/1.", 7)) != NULL; p++)
			if (win + whi - p < VERSION_LEN || iswarc(p, VERSION_LEN))
				break;
		if (p != NULL && iswarc(p, win + whi - p)) {
			wlo = p - win;
			return 1;
		}
		/* A record may begin in the last bytes held. */
		wlo = p != NULL ? p - win : whi - VERSION_LEN + 1 > wlo ? whi - VERSION_LEN + 1 : wlo;
		if ((r = sourcefill()) == GAP) {
			wlo = whi;
			return 1;
		}
		if (r <= 0) {
			wlo = whi;
			return r;
		}
	}
}

/* The header of the record at wlo ends where: its length, or what
 * sourcefill said. */
static int
header(void)
{
	const char *p;
	int at = 0, r;

	for (;;) {
		if ((p = (const char *)memmem(win + wlo + at, whi - wlo - at, "\r\n\r\n", 4)) != NULL)
			return p + 4 - (win + wlo);
		if (whi - wlo > HEADER_MAX)
			return FULL;
		at = whi - wlo > 3 ? whi - wlo - 3 : 0;
		if ((r = sourcefill()) <= 0)
			return r;
	}
}

/* The header line has this field: where its value is, from wlo. */
static int
named(const char *line, int n, const char *name, struct value *v)
{
	const char *value;

	if (!field(line, n, name, &value, &v->len))
		return 0;
	v->at = value - (win + wlo);
	return 1;
}

/* The fields of the header, of hlen bytes. */
static void
fields(int hlen)
{
	const char *line = win + wlo + VERSION_LEN, *end = win + wlo + hlen - 2, *cr;
	int n;

	type = length = ctype = ptype = segment = truncated = (struct value){0, -1};
	for (; line < end; line = cr + 2) {
		if ((cr = (const char *)memmem(line, end + 2 - line, "\r\n", 2)) == NULL)
			break;
		n = cr - line;
		named(line, n, "WARC-Type", &type) ||
		    named(line, n, "Content-Length", &length) ||
		    named(line, n, "Content-Type", &ctype) ||
		    named(line, n, "WARC-Identified-Payload-Type", &ptype) ||
		    named(line, n, "WARC-Segment-Number", &segment) ||
		    named(line, n, "WARC-Truncated", &truncated);
	}
}

static int
is(struct value v, const char *word)
{
	return v.len == (int)strlen(word) && memcmp(win + wlo + v.at, word, v.len) == 0;
}

static int
html(struct value v)
{
	return v.len >= 0 && ishtml(win + wlo + v.at, v.len);
}

/* The Content-Length, or -1. */
static long long
contentlength(void)
{
	long long n = 0;
	int i;

	if (length.len <= 0 || length.len > 15)
		return -1;
	for (i = 0; i < length.len; i++) {
		if (win[wlo + length.at + i] < '0' || win[wlo + length.at + i] > '9')
			return -1;
		n = n * 10 + win[wlo + length.at + i] - '0';
	}
	return n;
}

/* Is the record at wlo, whose block of n bytes (or its first part) is at
 * block, a page? Its HTTP header, if it is. */
static int
ispage(const char *block, long long n, struct http *h)
{
	if (is(type, "resource")) {
		memset(h, 0, sizeof *h);
		return html(ctype);
	}
	if (!is(type, "response"))
		return 0;
	if (ptype.len >= 0 && !html(ptype))
		return 0;
	if (!httphead(block, n, h) && ptype.len < 0)
		return 0;
	return ptype.len >= 0 || (h->type != NULL && ishtml(h->type, h->typelen));
}

/* Count the page whose block is held at wlo + hlen. */
static void
count(int hlen, long long n, const struct http *h)
{
	const char *why;

	pagebegin(sourcewhere(wlo));
	why = httppayload(win + wlo + hlen + h->body, n - h->body, h, truncated.len >= 0);
	if (why == NULL) {
		pageend();
	} else if (pagedrop()) {
		say(why, "%s(counted in part) ", sourcewhere(wlo));
	} else {
		say(why, "%s", sourcewhere(wlo));
	}
}

/* The record at wlo is too large to hold: pass over its n bytes, as far
 * as the source goes, the last of them (from the skip-th) a page's text
 * if page. 1, or what sourcefill said. */
static int
passover(long long n, long long skip, int page)
{
	long long k;
	int r;

	for (;;) {
		k = whi - wlo < n ? whi - wlo : n;
		if (page && k > skip)
			pagetext(win + wlo + skip, k - skip);
		skip = skip > k ? skip - k : 0;
		wlo += k;
		if ((n -= k) == 0)
			return 1;
		if ((r = sourcefill()) <= 0)
			return r;
	}
}

/* The record at wlo cannot be read whole, for this reason: go on at the
 * next record after its header. */
static int
lost(const char *why, int hlen)
{
	say(why, "%s", sourcewhere(wlo));
	wlo += hlen - 1;
	return findrecord(1);
}

/* The record at wlo, too large to hold, whose header is hlen bytes and
 * block n: pass over it. */
static int
large(int hlen, long long n)
{
	char where[48];
	struct http h;
	long long first = n < HTTP_MAX ? n : (long long)HTTP_MAX;
	int r, page;

	if ((r = need(hlen + first)) == 0)
		return lost(runspast, hlen);
	if (r < 0)
		return r;
	/* A page as it is stored is counted as it goes by; one encoded
	 * would have to be held to be decoded. */
	snprintf(where, sizeof where, "%s", sourcewhere(wlo));
	if ((page = ispage(win + wlo + hlen, first, &h)) && segment.len >= 0) {
		say(segmented, "%s", where);
		page = 0;
	} else if (page && (h.chunked || (h.coding != NULL && h.codinglen > 0))) {
		say(toolarge, "%s", where);
		page = 0;
	}
	if (page)
		pagebegin(where);
	r = passover(hlen + n, hlen + h.body, page);
	if (page)
		pageend();
	if (r == 1 && (r = need(4)) == 1 && memcmp(win + wlo, "\r\n\r\n", 4) == 0) {
		wlo += 4;
		return 1;
	}
	if (r == 0 || r == 1)
		say(page ? inpart : r == 0 ? runspast : mismatch, "%s", where);
	return r == 1 ? findrecord(1) : r;
}

/* The record at wlo, whose header is hlen bytes: 1 when it has been read,
 * whole or not, 0 at the end, or what sourcefill said. */
static int
record(int hlen)
{
	struct http h;
	long long n;
	int r;

	fields(hlen);
	if ((n = contentlength()) < 0)
		return lost(nolength, hlen);
	if (hlen + n + 4 > HELD_MAX)
		return large(hlen, n);
	if ((r = need(hlen + n + 4)) == 0)
		return lost(runspast, hlen);
	if (r < 0)
		return r;
	if (memcmp(win + wlo + hlen + n, "\r\n\r\n", 4) != 0)
		return lost(mismatch, hlen);
	if (ispage(win + wlo + hlen, n, &h)) {
		if (segment.len >= 0)
			say(segmented, "%s", sourcewhere(wlo));
		else
			count(hlen, n, &h);
	}
	wlo += hlen + n + 4;
	return 1;
}

int
warcread(void)
{
	int r;

	for (;;) {
		if ((r = need(VERSION_LEN)) == 0 && whi == wlo)
			return 0;
		if (r == 1 && iswarc(win + wlo, VERSION_LEN)) {
			if ((r = header()) > 0) {
				r = record(r);
			} else if (r == 0) {
				say(cutshort, "%s", sourcewhere(wlo));
				wlo = whi;
			} else if (r == FULL) {
				r = findrecord(0);	/* too long for a header */
			}
		} else if (r >= 0) {
			r = findrecord(0);
		}
		if (r == GAP)
			wlo = whi;	/* what was lost was said */
		else if (r == -1)
			return -1;
	}
}
