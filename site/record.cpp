/*
 * The records of a crawl, whatever its format: each read by the format's
 * own ways, a lost one said in one voice, the blank lines between them
 * passed over, and a record too large to hold passed over alike.
 */
#include <stdio.h>

#include "http.h"
#include "pages.h"
#include "record.h"
#include "say.h"
#include "source.h"

enum { HTTP_MAX = 1 << 20 };	/* of a record too large to hold */

static const char cutshort[] = "the file ends inside the record";
static const char toolarge[] = "a page record larger than 32 MiB, encoded: left out";

int
crawlrecords(struct crawl *c)
{
	struct source *s = c->s;
	int r;

	for (;;) {
		if ((r = sourceblanks(s)) == 0)
			return 0;
		if (r == 1) {
			if ((r = c->header(c)) > 0) {
				pagesrecord(c->pg);
				r = c->record(c, r);
			} else if (r == 0) {
				say(c->sy, cutshort, "%s", sourcewhere(s, s->wlo));
				s->wlo = s->whi;
			} else if (r == FULL || r == NOTHEADER) {
				say(c->sy, r == FULL ? c->toolong : c->notheader, "%s", sourcewhere(s, s->wlo));
				r = c->next(c);
			}
		}
		/* Never held, as a record is held whole with room to spare: but
		 * if it were, passed over, not waited on for ever. */
		if (r == FULL)
			r = c->next(c);
		if (r == GAP)
			s->wlo = s->whi;	/* what was lost was said */
		else if (r == -1)
			return -1;
	}
}

int
crawllost(struct crawl *c, const char *why, int hlen)
{
	say(c->sy, why, "%s", sourcewhere(c->s, c->s->wlo));
	c->s->wlo += hlen - 1;
	return c->next(c);
}

int
crawllarge(struct crawl *c, int hlen, long long n, const char *segmented)
{
	struct source *s = c->s;
	char where[48];
	struct http h;
	long long first = n < HTTP_MAX ? n : (long long)HTTP_MAX;
	int r, page, len;

	if ((r = sourceneed(s, hlen + first)) == 0)
		return crawllost(c, c->runspast, hlen);
	if (r < 0)
		return r;
	/* A page as it is stored is counted as it goes by; one encoded
	 * would have to be held to be decoded. */
	snprintf(where, sizeof where, "%s", sourcewhere(s, s->wlo));
	if ((page = c->ispage(c, s->win + s->wlo + hlen, first, &h)) && segmented != NULL) {
		say(c->sy, segmented, "%s", where);
		page = 0;
	} else if (page && (h.chunked || (h.coding != NULL && h.codinglen > 0 &&
	    !httpstored(&h, s->win + s->wlo + hlen + h.body, first - h.body)))) {
		say(c->sy, toolarge, "%s", where);
		page = 0;
	}
	if (page)
		pagebegin(c->pg);
	r = sourcepass(s, hlen + n, hlen + h.body, page);
	if (page)
		pageend(c->pg);
	if (r == 1 && (r = c->ends(c, &len)) == 1) {
		s->wlo += len;
		return 1;
	}
	if (r == 0)
		say(c->sy, page ? c->inpart : c->runspast, "%s", where);
	else if (r == NOTEND)
		say(c->sy, page ? c->counted : c->mismatch, "%s", where);
	return r == NOTEND ? c->next(c) : r;
}

void
recordpage(struct source *s, struct unpack *un, int at, long long n, const struct http *h,
    int truncated)
{
	const char *why;

	pagebegin(s->pg);
	why = httppayload(un, s->win + s->wlo + at + h->body, n - h->body, h, truncated);
	if (why == NULL)
		pageend(s->pg);
	else if (pagedrop(s->pg))
		say(s->sy, why, "%s(counted in part) ", sourcewhere(s, s->wlo));
	else
		say(s->sy, why, "%s", sourcewhere(s, s->wlo));
}
