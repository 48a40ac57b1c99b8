/*
 * The adding-up, in order: a batch counted waits among those done until
 * its turn in its input; an input, whole, waits until its turn among the
 * inputs. One thread at a time adds an input's batches, and one the
 * inputs into the total; the others leave theirs to it and go on.
 */
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "count.h"
#include "results.h"
#include "sum.h"

enum {
	SPARE_NAMES = 4096,	/* a spare batch's tally holds no more */
};

void
sumsinit(struct sums *su, long n)
{
	su->n = n;
	su->s = (struct sum *)xrealloc(NULL, n * sizeof *su->s);
	memset(su->s, 0, n * sizeof *su->s);
	su->done = NULL;
	su->head = su->headbatch = 0;
	su->adding = 0;
	su->lastout = '\n';
}

void
sumsfree(struct sums *su)
{
	long k;

	for (k = 0; k < su->n; k++)
		tallyfree(&su->s[k].tally);
	free(su->s);
	su->s = NULL;
}

/* The text of the batch, joined as the program would read the pages: a
 * tab, NUL or Ctrl-Z as a space, a line feed after every page. */
static void
writejoined(struct sums *su, struct batch *b)
{
	FILE *f = su->run->joined;
	long seg, nseg = segments(b), from = 0, to, i;
	char *p;

	if (b->len == 0 && b->nends == 0)
		return;
	__atomic_add_fetch(&su->progress->pages, b->nends, __ATOMIC_RELAXED);
	for (seg = 0; seg < nseg; seg++, from = to) {
		to = seg < b->nends ? b->ends[seg] : b->len;
		for (p = b->text + from, i = from; i < to; i++, p++)
			if (asspace(*p))
				*p = ' ';
		fwrite(b->text + from, 1, to - from, f);
		if (to > from)
			su->lastout = b->text[to - 1];
		if (seg < b->nends && su->lastout != '\n') {
			putc('\n', f);
			su->lastout = '\n';
		}
	}
	if (b->len > 0 && (b->last || b->open || b->nends > 0)) {
		putc('\t', f);
		/* The pieces cannot go: no report can be had. */
		if (fflush(f) != 0) {
			fprintf(stderr, "tag_counter_site: standard output: %s\n", strerror(errno));
			_exit(2);
		}
	}
}

/* The batch's tally into its input's, after every batch of the input
 * before it. A page that goes on from the batch before is counted once
 * for each name in it. */
static void
addup(struct sums *su, struct sum *s, struct batch *b)
{
	struct tally *t = &s->tally;
	struct entry *e, *g;
	uint64_t first = b->cont ? s->page : s->page + 1, last;
	long nseg = segments(b);
	size_t i;

	if (b->reset) {
		tallyclear(t);
		s->pages = 0;
	}
	if (b->stored)
		tallyadd(t, &b->tally);
	if (nseg == 0)
		return;
	last = first + nseg - 1;
	for (i = 0; i < b->tally.n; i++) {
		e = &b->tally.e[i];
		g = tallyof(t, nameof(&b->tally, e), e->len);
		g->count += e->count;
		g->pages += e->pages - (b->cont && e->first && g->lastpage == first);
		if (b->open && e->last)
			g->lastpage = last;
	}
	s->page = last;
	s->pages += b->nends;
	__atomic_add_fetch(&su->progress->pages, b->nends, __ATOMIC_RELAXED);
}

/* With the lock held: the input's batch of that number, if counted. */
static struct batch *
next(struct sums *su, long input, long number)
{
	struct batch **p, *b;

	for (p = &su->done; (b = *p) != NULL; p = &b->next)
		if (b->input == input && b->number == number) {
			*p = b->next;
			return b;
		}
	return NULL;
}

/* What the input's last batch tells of it, kept until its turn. */
static void
ending(struct sum *s, struct batch *b)
{
	s->said = b->said;
	s->saidlen = b->saidlen;
	b->said = NULL;
	s->status = b->status;
	s->stored = b->stored;
	s->keep = b->keep;
	s->failed = b->failed;
	memcpy(s->made, b->made, sizeof s->made);
}

/* The input, whole, into the total (or, for another machine, written
 * out), and its report kept if asked. */
static void
inputdone(struct sums *su, struct sum *s, long i)
{
	struct run *r = su->run;
	struct tally tmp;

	if (r->results != NULL && s->keep && !s->stored)
		resultskeep(r->kept, r->paths[i], s->made, &s->tally, s->said, s->saidlen, s->status);
	/* One left out goes too, with what was said of it, and none of its
	 * names. */
	if (r->emit != NULL) {
		if (!s->keep) {
			tallyclear(&s->tally);
			s->pages = 0;
		}
		resultwrite(r->emit, r->paths[i] ? r->paths[i] : "-", s->made, &s->tally,
		    s->said, s->saidlen, s->keep ? s->status : RESULT_FAILED);
		s->saidlen = 0;
	} else if (r->total.n == 0) {
		/* The first: taken as it is, not copied, so that one large
		 * input's names are not held twice. */
		tmp = r->total;
		r->total = s->tally;
		s->tally = tmp;
	} else {
		tallyadd(&r->total, &s->tally);
	}
	tallyclear(&s->tally);
	r->stats.pages += s->pages;
}

/* The input is done with, in the order of the inputs: what was said of
 * it, and how it went. */
static void
finish(struct sums *su, struct sum *s, long i)
{
	if (su->run->joined == NULL)
		inputdone(su, s, i);
	if (s->saidlen > 0) {
		pthread_mutex_lock(&su->progress->lock);
		progressclear(su->progress);
		fwrite(s->said, 1, s->saidlen, stderr);
		pthread_mutex_unlock(&su->progress->lock);
	}
	free(s->said);
	if (s->status)
		su->run->status = 1;
	if (s->stored)
		su->run->stats.kept++;
	else if (s->failed)
		su->run->stats.leftout++;
	s->said = NULL;
	s->saidlen = 0;
	s->status = s->stored = s->keep = s->failed = 0;
}

/* With the lock held: the batch back among the spares. A spare holds no
 * large tally: a small one is cleared when the batch is taken again. */
static void
spare(struct sums *su, struct batch *b)
{
	storeput(su->store, b);
	pthread_cond_broadcast(su->changed);
}

/* With the lock held: every input whose turn it is, whole, into the
 * total. */
static void
merge(struct sums *su)
{
	struct sum *s;
	long i;

	if (su->adding)
		return;
	su->adding = 1;
	while ((i = su->head) < su->run->ninputs && (s = sumof(su, i))->whole) {
		pthread_mutex_unlock(su->lock);
		finish(su, s, i);
		pthread_mutex_lock(su->lock);
		s->nextbatch = s->whole = 0;
		s->page = 0;
		s->pages = 0;
		su->head++;
		pthread_cond_broadcast(su->changed);
	}
	su->adding = 0;
}

/* With the lock held: text joined, written in the order of the inputs
 * and their batches, as far as it is counted. */
static void
writeall(struct sums *su)
{
	struct batch *b;
	struct sum *s;
	long i;

	if (su->adding)
		return;
	su->adding = 1;
	while ((b = next(su, i = su->head, su->headbatch)) != NULL) {
		pthread_mutex_unlock(su->lock);
		writejoined(su, b);
		if (b->last) {
			s = sumof(su, i);
			ending(s, b);
			finish(su, s, i);
		}
		pthread_mutex_lock(su->lock);
		if (b->last) {
			su->head++;
			su->headbatch = 0;
		} else {
			su->headbatch++;
		}
		spare(su, b);
	}
	su->adding = 0;
}

/* The batch is counted: add up every batch of its input whose turn it
 * is, then every whole input whose turn it is. */
void
sumcounted(struct sums *su, struct batch *b)
{
	long input = b->input;
	struct sum *s = sumof(su, input);

	pthread_mutex_lock(su->lock);
	b->next = su->done;
	su->done = b;
	if (su->run->joined != NULL) {
		writeall(su);
		pthread_mutex_unlock(su->lock);
		return;
	}
	if (s->adding) {
		pthread_mutex_unlock(su->lock);
		return;
	}
	s->adding = 1;
	while ((b = next(su, input, s->nextbatch)) != NULL) {
		pthread_mutex_unlock(su->lock);
		addup(su, s, b);
		if (b->last)
			ending(s, b);
		if (b->tally.n > SPARE_NAMES)
			tallyclear(&b->tally);
		pthread_mutex_lock(su->lock);
		s->nextbatch++;
		if (b->last)
			s->whole = 1;
		spare(su, b);
	}
	s->adding = 0;
	merge(su);
	pthread_mutex_unlock(su->lock);
}
