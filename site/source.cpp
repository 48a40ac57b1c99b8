#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gzip.h"
#include "pages.h"
#include "say.h"
#include "source.h"
#include "zstd.h"

enum {
	READ_SIZE = 1 << 20,	/* read a little at a time: in the cache still */
	WINDOW_MIN = 1 << 20,
	MARKS_MIN = 1024,
	MARKS = 1 << 16,	/* members marked in the window at once, at most */
	HEAD = 16,
	END = 1,		/* after: the last batch was the end */
};

void
sourceopen(struct source *s, int fd, struct pages *pg, struct say *sy, int threads)
{
	char head[HEAD];
	int n = 0, k;

	memset(s, 0, sizeof *s);
	s->fd = fd;
	s->pg = pg;
	s->sy = sy;
	/* Enough to tell gzip or zstd. */
	while (n < 4 && (k = readsome(fd, head + n, HEAD - n)) > 0) {
		pagesread(pg, k);
		n += k;
	}
	if (k < 0) {
		s->after = -1;
		s->err = errno;
	}
	if (isgzip(head, n))
		s->packed = gzipopen(fd, head, n, threads);
	else if (iszstd(head, n))
		s->packed = zstdopen(fd, head, n, threads);
	if (s->packed != NULL) {
		pagesdecoding(pg, 1);
		return;
	}
	s->size = WINDOW_MIN;
	s->win = (char *)xrealloc(NULL, s->size);
	memcpy(s->win, head, n);
	s->whi = n;
	pagesdecoded(pg, n);
}

void
sourceclose(struct source *s)
{
	if (s->packed != NULL) {
		decoderclose(s->packed);
		pagesdecoding(s->pg, 0);
	}
	free(s->win);
	free(s->markpos);
	free(s->markoff);
	memset(s, 0, sizeof *s);
}

/* Let what the reader has taken go. */
static void
compact(struct source *s)
{
	int i, j;

	if (s->whi > s->wlo)
		memmove(s->win, s->win + s->wlo, s->whi - s->wlo);
	for (i = j = 0; i < s->marks; i++)
		if (s->markpos[i] >= s->wlo) {
			s->markpos[j] = s->markpos[i] - s->wlo;
			s->markoff[j++] = s->markoff[i];
		}
	s->marks = j;
	s->thinned = 0;
	s->wbase += s->wlo;
	s->whi -= s->wlo;
	s->wlo = 0;
}

/* Room at whi for want bytes, or for as many as WINDOW leaves if that is
 * least or more: 1, or 0. */
static int
room(struct source *s, int want, int least)
{
	int size;

	if (s->size - s->whi >= want)
		return 1;
	if (s->wlo > 0)
		compact(s);
	for (size = s->size > 0 ? s->size : WINDOW_MIN; size - s->whi < want && size < WINDOW; size *= 2)
		;
	if (size > WINDOW)
		size = WINDOW;
	if (size != s->size) {
		s->win = (char *)xrealloc(s->win, size);
		s->size = size;
	}
	return s->size - s->whi >= least;
}

/* Does win[pos] begin a record, as its reader knows one? */
static int
recordat(struct source *s, int pos)
{
	return s->isrecord != NULL && s->isrecord(s->win + pos, s->whi - pos);
}

/* Marks only name offsets, and a record is named where it begins: past
 * MARKS, those that no record begins at go (but the reader's), so that
 * no count of members keeps a record from being held whole; while the
 * rest are many, new ones are not kept. */
static void
thin(struct source *s)
{
	int i, j;

	for (i = j = 0; i < s->marks; i++)
		if (s->markpos[i] == s->wlo || recordat(s, s->markpos[i])) {
			s->markpos[j] = s->markpos[i];
			s->markoff[j++] = s->markoff[i];
		}
	s->marks = j;
	s->thinned = j > MARKS / 2;
}

static void
mark(struct source *s, int pos, long long off)
{
	if (s->marks == s->markroom) {
		if (s->markroom < MARKS) {
			s->markroom = s->markroom == 0 ? MARKS_MIN : s->markroom * 2;
			s->markpos = (int *)xrealloc(s->markpos, s->markroom * sizeof *s->markpos);
			s->markoff = (long long *)xrealloc(s->markoff, s->markroom * sizeof *s->markoff);
		} else if (!s->thinned && recordat(s, pos)) {
			thin(s);
		}
		if (s->marks == s->markroom)
			return;
	}
	s->markpos[s->marks] = pos;
	s->markoff[s->marks++] = off;
}

/* The next batch of gzip or zstd into the window, and after it what
 * followed. */
static int
packedfill(struct source *s)
{
	struct decoded *b;
	char *t;
	int i, n;

	if (s->after != 0) {
		n = s->after == END ? 0 : s->after;
		if (n == GAP)
			s->after = 0;
		errno = s->err;
		return n;
	}
	if ((b = decoderbatch(s->packed)) == NULL)
		return 0;
	if (s->wlo == s->whi && s->size <= DECODED_BATCH) {
		/* Nothing held: the batch becomes the window, not a copy. */
		compact(s);
		if (s->size < DECODED_BATCH) {
			s->win = (char *)xrealloc(s->win, DECODED_BATCH);
			s->size = DECODED_BATCH;
		}
		t = s->win;
		s->win = b->data;
		b->data = t;
	} else if (!room(s, b->len, b->len)) {
		return FULL;
	} else if (b->len > 0) {
		memcpy(s->win + s->whi, b->data, b->len);
	}
	s->whi += b->len;
	for (i = 0; i < b->marks; i++)
		mark(s, s->whi - b->len + b->markpos[i], b->markoff[i]);
	pagesread(s->pg, b->read);
	pagesdecoded(s->pg, b->len);
	/* One given in part is named where what was given of it stops. */
	if (b->lost != NULL && b->inpart) {
		say(s->sy, b->lost, "decompressed offset %lld: ", s->wbase + s->whi);
		s->after = GAP;
	} else if (b->lost != NULL) {
		say(s->sy, b->lost, "%s", offsetat(s, b->at));
		s->after = GAP;
	}
	if (b->ended) {
		if (s->after == 0)
			s->after = b->err != 0 ? -1 : END;
		s->err = b->err;
	}
	n = b->len;
	decodertaken(s->packed);
	return n > 0 ? n : packedfill(s);
}

int
sourcefill(struct source *s)
{
	int n;

	if (s->packed)
		return packedfill(s);
	if (!room(s, READ_SIZE, 1))
		return FULL;
	n = s->size - s->whi < READ_SIZE ? s->size - s->whi : READ_SIZE;
	if ((n = sourceread(s, s->win + s->whi, n)) > 0)
		s->whi += n;
	return n;
}

int
sourceneed(struct source *s, long long n)
{
	int r;

	if (n > WINDOW)
		return FULL;
	while (s->whi - s->wlo < n)
		if ((r = sourcefill(s)) <= 0)
			return r;
	return 1;
}

int
sourcepass(struct source *s, long long n, long long skip, int page)
{
	long long k;
	int r;

	for (;;) {
		k = s->whi - s->wlo < n ? s->whi - s->wlo : n;
		if (page && k > skip)
			pagetext(s->pg, s->win + s->wlo + skip, k - skip);
		skip = skip > k ? skip - k : 0;
		s->wlo += k;
		if ((n -= k) == 0)
			return 1;
		if ((r = sourcefill(s)) <= 0)
			return r;
	}
}

int
sourceread(struct source *s, char *p, int n)
{
	/* The error that ended the first bytes, again. */
	if (s->after != 0) {
		errno = s->err;
		return -1;
	}
	if ((n = readsome(s->fd, p, n)) > 0) {
		pagesread(s->pg, n);
		pagesdecoded(s->pg, n);
	}
	return n;
}

int
sourceblanks(struct source *s)
{
	int r;

	for (;;) {
		while (s->wlo < s->whi && (s->win[s->wlo] == '\n' ||
		    (s->win[s->wlo] == '\r' && s->wlo + 1 < s->whi && s->win[s->wlo + 1] == '\n')))
			s->wlo++;
		if (s->whi - s->wlo >= 2 || (s->whi > s->wlo && s->win[s->wlo] != '\r'))
			return 1;
		if ((r = sourcefill(s)) <= 0)
			return r == 0 && s->whi > s->wlo ? 1 : r;
	}
}

const char *
offsetat(struct source *s, long long off)
{
	snprintf(s->where, sizeof s->where, "offset %lld: ", off);
	return s->where;
}

const char *
sourcewhere(struct source *s, int pos)
{
	int lo = 0, hi = s->marks, mid;

	if (!s->packed)
		return offsetat(s, s->wbase + pos);
	while (lo < hi) {
		mid = (lo + hi) / 2;
		if (s->markpos[mid] < pos)
			lo = mid + 1;
		else
			hi = mid;
	}
	if (lo < s->marks && s->markpos[lo] == pos)
		return offsetat(s, s->markoff[lo]);
	snprintf(s->where, sizeof s->where, "decompressed offset %lld: ", s->wbase + pos);
	return s->where;
}
