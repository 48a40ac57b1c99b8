#include <stdlib.h>
#include <string.h>

#include "count.h"
#include "name.h"

/* What ends a name in a page: the program's terminators, and the bytes
 * read as a space (tab, NUL, Ctrl-Z). */
struct stoptable {
	unsigned char is[256];
};

static struct stoptable
makestops(void)
{
	struct stoptable s;
	int c;

	for (c = 0; c < 256; c++)
		s.is[c] = ends((char)c) || asspace(c);
	return s;
}

static const struct stoptable stop = makestops();

int
stops(unsigned char c)
{
	return stop.is[c];
}

/* The name p[0, len), met in segment seg of the batch's nseg; no byte at
 * or past limit may be read, where a name is hashed a word at a time. */
static inline void
tallied(struct tally *t, const char *p, size_t len, long seg, long nseg, const char *limit)
{
	char near[64], *copy = NULL;
	struct entry *e;

	if (p + len + 8 > limit) {
		copy = len + 8 <= sizeof near ? near : (char *)xrealloc(NULL, len + 8);
		memcpy(copy, p, len);
		p = copy;
	}
	e = tallyof(t, p, len);
	if (copy != NULL && copy != near)
		free(copy);

	e->count++;
	if (e->lastpage != (uint64_t)seg + 1) {
		e->lastpage = seg + 1;
		e->pages++;
		if (seg == 0)
			e->first = 1;
		if (seg == nseg - 1)
			e->last = 1;
	}
}

/* The next "<" in [p, end), or NULL. Most are a block or two on: those
 * are looked for here, a longer gap by memchr. */
static inline const char *
lessthan(const char *p, const char *end)
{
	unsigned m;
	int k;

	for (k = 0; k < 2 && end - p >= BLOCK; k++, p += BLOCK)
		if ((m = bits(equal(load(p), '<'))) != 0)
			return p + first(m);
	return (const char *)memchr(p, '<', end - p);
}

/* The names of text[from, to), the part of a page that is segment seg.
 * The page's end ends a name as a line feed does. */
static void
scan(struct tally *t, const char *text, long from, long to, long seg, long nseg, const char *limit)
{
	const char *p = text + from, *end = text + to, *n;
	size_t len;

	while ((p = lessthan(p, end)) != NULL) {
		for (n = ++p; p < end && !stop.is[(unsigned char)*p]; p++)
			;
		len = p - n;
		/* CR LF is one line feed. */
		if (len > 0 && n[len - 1] == '\r' && (p == end || *p == '\n'))
			len--;
		if (len > 0)
			tallied(t, n, len, seg, nseg, limit);
		if (p == end)
			break;
		p++;
	}
}

void
count(struct batch *b)
{
	long seg, nseg = segments(b), from = 0, to;

	for (seg = 0; seg < nseg; seg++, from = to) {
		to = seg < b->nends ? b->ends[seg] : b->len;
		scan(&b->tally, b->text, from, to, seg, nseg, b->text + b->len + SLACK);
	}
}

void
countpage(struct batch *b, const char *p, long n)
{
	/* Never the last segment of a batch that goes on. */
	scan(&b->tally, p, 0, n, b->nends, 0, p + n);
}
