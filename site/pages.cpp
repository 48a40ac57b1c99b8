/*
 * A batch is cut between pages where it can be, and a page too large for
 * one is cut where no name is in progress: after the last byte that ends
 * a name, or before the first "<" after it. A name longer than a batch
 * makes the batch grow to hold it, up to the run's bound: a longer one is
 * named and skipped to its end.
 */
#include <stdio.h>
#include <string.h>

#include "count.h"
#include "pages.h"
#include "progress.h"
#include "queue.h"

/* Where text[from, len) may be cut, no name in progress at from: len, or
 * the "<" of the name in progress at len. */
static long
safecut(const char *text, long from, long len)
{
	const char *lt;
	long i;

	for (i = len; i > from && !stops(text[i - 1]); i--)
		;
	lt = (const char *)memchr(text + i, '<', len - i);
	return lt == NULL ? len : lt - text;
}

static const char toolongname[] = "a name longer than --max-name, left out";

/* The batch holds nothing but a name, begun at its first byte, that is
 * longer than a name may be: named, and left out to its end. */
static void
toolong(struct pages *pg)
{
	struct batch *b = pg->b;
	char head[160];

	say(pg->say, toolongname, "byte %lld of its pages' text, %s...: ", pg->given - b->len,
	    quoted(head, sizeof head, b->text, b->len < 32 ? b->len : 32));
	b->len = 0;
	pg->skipping = 1;
}

/* The batch is full: send what can go, and go on in a new one. */
static void
full(struct pages *pg)
{
	struct batch *b = pg->b, *nb;
	long from = pg->inpage && pg->start >= 0 ? pg->start : 0, cut, most;

	cut = pg->inpage ? safecut(b->text, from, b->len) : b->len;
	if (cut == 0) {
		/* A name as long as the batch: the batch grows to hold it,
		 * its "<" and the byte after it, up to the bound. */
		most = pg->maxname + 2;
		if (b->len >= most) {
			toolong(pg);
			return;
		}
		b->size = b->size > most / 2 ? most : 2 * b->size;
		b->text = (char *)xrealloc(b->text, b->size + SLACK);
		return;
	}
	nb = takebatch(pg->queue, pg->input, pg->number++);
	if (nb->size < b->len - cut) {
		nb->size = b->len - cut;
		nb->text = (char *)xrealloc(nb->text, nb->size + SLACK);
	}
	memcpy(nb->text, b->text + cut, b->len - cut);
	nb->len = b->len - cut;
	b->len = cut;
	if (pg->inpage && cut > pg->start) {
		b->open = nb->cont = 1;
		pg->start = -1;
	} else if (pg->inpage) {
		pg->start = 0;
	}
	pg->b = nb;
	givebatch(pg->queue, b);
}

/* The page's last text, given in place, is copied after all. */
static void
unpend(struct pages *pg)
{
	const char *p = pg->last;

	if (p != NULL) {
		pg->last = NULL;
		pagetext(pg, p, pg->lastn);
	}
}

void
pagelast(struct pages *pg, const char *p, long n)
{
	unpend(pg);
	pg->last = p;
	pg->lastn = n;
}

/* Room for the end of another page in the batch. */
static void
endroom(struct batch *b)
{
	if (b->nends == b->room) {
		b->room = b->room ? 2 * b->room : 64;
		b->ends = (long *)xrealloc(b->ends, b->room * sizeof *b->ends);
	}
}

void
pagebegin(struct pages *pg)
{
	unpend(pg);
	if (pg->inpage)
		pageend(pg);
	pg->inpage = 1;
	pg->start = pg->b->len;
}

char *
pageroom(struct pages *pg, long *n)
{
	unpend(pg);
	while (pg->b->len == pg->b->size)
		full(pg);
	*n = pg->b->size - pg->b->len;
	return pg->b->text + pg->b->len;
}

void
pageadded(struct pages *pg, long n)
{
	struct batch *b = pg->b;
	char *p = b->text + b->len;
	long k;

	if (n <= 0)
		return;
	pg->given += n;
	/* The name too long goes on to the first byte that ends a name,
	 * which is kept. */
	if (pg->skipping) {
		for (k = 0; k < n && !stops(p[k]); k++)
			;
		if (k == n)
			return;
		memmove(p, p + k, n - k);
		n -= k;
		pg->skipping = 0;
	}
	b->len += n;
}

void
pagetext(struct pages *pg, const char *p, long n)
{
	char *to;
	long k;

	unpend(pg);
	for (; n > 0; p += k, n -= k) {
		to = pageroom(pg, &k);
		if (k > n)
			k = n;
		memcpy(to, p, k);
		pageadded(pg, k);
	}
}

void
pageend(struct pages *pg)
{
	struct batch *b = pg->b;

	if (!pg->inpage)
		return;
	/* A whole page, the batch's text all before it: counted here, when
	 * no other thread could count it sooner, as copying costs too. */
	if (pg->last != NULL && b->len == 0 && pg->lastn <= pg->maxname && !corefree(pg->queue)) {
		countpage(b, pg->last, pg->lastn);
		b->counted += pg->lastn;
		pg->given += pg->lastn;
		pg->last = NULL;
	}
	unpend(pg);
	b = pg->b;
	endroom(b);
	b->ends[b->nends++] = b->len;
	pg->inpage = 0;
	pg->skipping = 0;
	/* A batch of pages counted here goes when it would be full, so that
	 * they are added up as they go. */
	if (b->counted >= b->size) {
		pg->b = takebatch(pg->queue, pg->input, pg->number++);
		givebatch(pg->queue, b);
	}
}

int
pagedrop(struct pages *pg)
{
	pg->last = NULL;
	pg->skipping = 0;
	if (!pg->inpage)
		return 0;
	if (pg->start >= 0) {
		pg->b->len = pg->start;
		pg->inpage = 0;
		return 0;
	}
	pageend(pg);
	return 1;
}

void
pagesforget(struct pages *pg)
{
	struct batch *b = pg->b;

	pg->last = NULL;
	pg->inpage = pg->skipping = 0;
	pg->given = 0;
	b->len = b->nends = b->counted = 0;
	b->cont = b->open = 0;
	tallyclear(&b->tally);
	/* Batches gone before it are left out where they are added up. */
	b->reset = 1;
}

void
pagesmade(struct pages *pg, const char *made)
{
	snprintf(pg->made, sizeof pg->made, "%s", made);
}

void
pagesread(struct pages *pg, long long n)
{
	/* A URL's are told as they come, finer. */
	if (!pg->fetched)
		__atomic_add_fetch(&pg->progress->bytes, n, __ATOMIC_RELAXED);
}

void
pagesfetched(struct pages *pg, long long n)
{
	__atomic_add_fetch(&pg->progress->bytes, n, __ATOMIC_RELAXED);
}

void
pagesfromurl(struct pages *pg)
{
	pg->fetched = 1;
}

void
pagesdecoded(struct pages *pg, long long n)
{
	__atomic_add_fetch(&pg->progress->decoded, n, __ATOMIC_RELAXED);
}

void
pagesrecord(struct pages *pg)
{
	__atomic_add_fetch(&pg->progress->records, 1, __ATOMIC_RELAXED);
}

void
pagesnote(struct pages *pg, const char *note)
{
	progressnote(pg->progress, pg, note);
}

void
pagesdecoding(struct pages *pg, int on)
{
	decoding(pg->queue, on);
}
