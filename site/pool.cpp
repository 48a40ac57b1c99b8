/*
 * Threads take work in this order: a batch waiting to be counted, then
 * the next input to read. A reader counts its input's last batch itself,
 * and more when too many wait. Each input's batches are added up, in
 * their order, into a tally of its own as soon as they are counted; a
 * whole input's tally goes into the total in the order of the inputs. No
 * reader waits for an input before its own: memory holds the tallies of
 * the inputs begun and not yet in the total (their names, not their
 * text), and a bounded number of batches. Text that is wanted joined is
 * written in order, and its readers wait their turn instead.
 */
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "count.h"
#include "fetch.h"
#include "pages.h"
#include "pool.h"
#include "progress.h"
#include "results.h"
#include "say.h"

enum {
	SPARE_NAMES = 4096,	/* a spare batch's tally holds no more */
};

/* An input begun: its batches added up, then its place in the total. */
struct sum {
	long nextbatch;			/* the next of its batches to add up */
	int adding;			/* a thread adds its batches up */
	int whole;			/* its last batch is added up */
	uint64_t page;			/* its last page added up */
	long long pages;
	struct tally tally;
	/* Of its last batch: */
	char *said;
	size_t saidlen;
	int status, stored, keep, failed;
	char made[320];
};

struct pool {
	struct run *run;
	pthread_mutex_t lock;
	pthread_cond_t changed;
	struct batch *queue, *tail;	/* to be counted, oldest first */
	long queued, queuemost;
	struct batch *done;		/* counted, waiting their turn */
	struct sum *sums;		/* of input i, sums[i % nsums] */
	long nsums;
	struct store store;		/* batches spare, and made */
	long most;			/* out of the spares, before readers wait */
	long claimed;			/* inputs begun */
	long ahead;			/* inputs begun past the head, at most */
	long readers;
	long busy;			/* threads reading or counting */
	long decoders;			/* readers' threads decompressing */
	long head;			/* the next input into the total */
	long headbatch;			/* its next batch, of text joined */
	int adding;			/* a thread adds into the total */
	char lastout;			/* of the joined text written */
	struct progress progress;
	int tty;
};

static void counted(struct pool *pl, struct batch *b);

static void
lock(pthread_mutex_t *m)
{
	pthread_mutex_lock(m);
}

static void
unlock(pthread_mutex_t *m)
{
	pthread_mutex_unlock(m);
}

/* The batch's names into its tally, unless its text alone is wanted. */
static void
tallied(struct pool *pl, struct batch *b)
{
	if (pl->run->joined == NULL)
		count(b);
}

/* With the lock held: the oldest batch waiting, counted. */
static void
countqueued(struct pool *pl)
{
	struct batch *b = pl->queue;

	if ((pl->queue = b->next) == NULL)
		pl->tail = NULL;
	pl->queued--;
	unlock(&pl->lock);
	tallied(pl, b);
	counted(pl, b);
	lock(&pl->lock);
}

static struct sum *
sumof(struct pool *pl, long input)
{
	return &pl->sums[input % pl->nsums];
}

/* With the lock held: whether the reader is to wait before it takes a
 * batch. Each out holds a tally of its own: one input's that can be
 * counted at once, and two more, are enough. Of text joined, all but the
 * input being written wait their turn. */
static int
toomany(struct pool *pl, struct pages *pg)
{
	if (pl->run->joined != NULL && pg->input == pl->head)
		return pg->number - pl->headbatch >= pl->run->jobs + 2;
	if (pl->run->joined == NULL && pg->number - sumof(pl, pg->input)->nextbatch >= pl->run->jobs + 2)
		return 1;
	return pl->store.made - pl->store.spares >= pl->most;
}

struct batch *
takebatch(struct pages *pg)
{
	struct pool *pl = pg->pool;
	struct batch *b;

	lock(&pl->lock);
	while (toomany(pl, pg))
		if (pl->queue != NULL)
			countqueued(pl);
		else
			pthread_cond_wait(&pl->changed, &pl->lock);
	b = storetake(&pl->store);
	unlock(&pl->lock);
	return batchready(b, pl->run->batch, pg->input, pg->number++);
}

void
givebatch(struct pages *pg, struct batch *b)
{
	struct pool *pl = pg->pool;

	lock(&pl->lock);
	if (pl->tail != NULL)
		pl->tail->next = b;
	else
		pl->queue = b;
	pl->tail = b;
	pl->queued++;
	pthread_cond_broadcast(&pl->changed);
	while (pl->queued > pl->queuemost)
		countqueued(pl);
	unlock(&pl->lock);
}

void
decoding(struct pages *pg, int on)
{
	struct pool *pl = pg->pool;

	lock(&pl->lock);
	__atomic_add_fetch(&pl->decoders, on ? 1 : -1, __ATOMIC_RELAXED);
	pthread_cond_broadcast(&pl->changed);
	unlock(&pl->lock);
}

int
corefree(struct pages *pg)
{
	struct pool *pl = pg->pool;

	/* Text that is wanted joined is never counted in place. */
	if (pl->run->joined != NULL)
		return 1;
	return __atomic_load_n(&pl->busy, __ATOMIC_RELAXED) +
	    __atomic_load_n(&pl->decoders, __ATOMIC_RELAXED) < pl->run->jobs;
}

void
bytesread(struct pages *pg, long long n)
{
	__atomic_add_fetch(&pg->pool->progress.bytes, n, __ATOMIC_RELAXED);
}

void
decodedread(struct pages *pg, long long n)
{
	__atomic_add_fetch(&pg->pool->progress.decoded, n, __ATOMIC_RELAXED);
}

void
recordread(struct pages *pg)
{
	__atomic_add_fetch(&pg->pool->progress.records, 1, __ATOMIC_RELAXED);
}

void
waitnote(struct pages *pg, const char *note)
{
	progressnote(&pg->pool->progress, pg, note);
}

/* The text of the batch, joined as the program would read the pages: a
 * tab, NUL or Ctrl-Z as a space, a line feed after every page. */
static void
writejoined(struct pool *pl, struct batch *b)
{
	FILE *f = pl->run->joined;
	long seg, nseg = segments(b), from = 0, to, i;
	char *p;

	if (b->len == 0 && b->nends == 0)
		return;
	__atomic_add_fetch(&pl->progress.pages, b->nends, __ATOMIC_RELAXED);
	for (seg = 0; seg < nseg; seg++, from = to) {
		to = seg < b->nends ? b->ends[seg] : b->len;
		for (p = b->text + from, i = from; i < to; i++, p++)
			if (asspace(*p))
				*p = ' ';
		fwrite(b->text + from, 1, to - from, f);
		if (to > from)
			pl->lastout = b->text[to - 1];
		if (seg < b->nends && pl->lastout != '\n') {
			putc('\n', f);
			pl->lastout = '\n';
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
addup(struct pool *pl, struct sum *s, struct batch *b)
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
	__atomic_add_fetch(&pl->progress.pages, b->nends, __ATOMIC_RELAXED);
}

/* With the lock held: the input's batch of that number, if counted. */
static struct batch *
next(struct pool *pl, long input, long number)
{
	struct batch **p, *b;

	for (p = &pl->done; (b = *p) != NULL; p = &b->next)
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
inputdone(struct pool *pl, struct sum *s, long i)
{
	struct run *r = pl->run;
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
finish(struct pool *pl, struct sum *s, long i)
{
	if (pl->run->joined == NULL)
		inputdone(pl, s, i);
	if (s->saidlen > 0) {
		lock(&pl->progress.lock);
		progressclear(&pl->progress);
		fwrite(s->said, 1, s->saidlen, stderr);
		unlock(&pl->progress.lock);
	}
	free(s->said);
	if (s->status)
		pl->run->status = 1;
	if (s->stored)
		pl->run->stats.kept++;
	else if (s->failed)
		pl->run->stats.leftout++;
	s->said = NULL;
	s->saidlen = 0;
	s->status = s->stored = s->keep = s->failed = 0;
}

/* With the lock held: the batch back among the spares. A spare holds no
 * large tally: a small one is cleared when the batch is taken again. */
static void
spare(struct pool *pl, struct batch *b)
{
	storeput(&pl->store, b);
	pthread_cond_broadcast(&pl->changed);
}

/* With the lock held: every input whose turn it is, whole, into the
 * total. */
static void
merge(struct pool *pl)
{
	struct sum *s;
	long i;

	if (pl->adding)
		return;
	pl->adding = 1;
	while ((i = pl->head) < pl->run->ninputs && (s = sumof(pl, i))->whole) {
		unlock(&pl->lock);
		finish(pl, s, i);
		lock(&pl->lock);
		s->nextbatch = s->whole = 0;
		s->page = 0;
		s->pages = 0;
		pl->head++;
		pthread_cond_broadcast(&pl->changed);
	}
	pl->adding = 0;
}

/* With the lock held: text joined, written in the order of the inputs
 * and their batches, as far as it is counted. */
static void
writeall(struct pool *pl)
{
	struct batch *b;
	struct sum *s;
	long i;

	if (pl->adding)
		return;
	pl->adding = 1;
	while ((b = next(pl, i = pl->head, pl->headbatch)) != NULL) {
		unlock(&pl->lock);
		writejoined(pl, b);
		if (b->last) {
			s = sumof(pl, i);
			ending(s, b);
			finish(pl, s, i);
		}
		lock(&pl->lock);
		if (b->last) {
			pl->head++;
			pl->headbatch = 0;
		} else {
			pl->headbatch++;
		}
		spare(pl, b);
	}
	pl->adding = 0;
}

/* The batch is counted: add up every batch of its input whose turn it
 * is, then every whole input whose turn it is. */
static void
counted(struct pool *pl, struct batch *b)
{
	long input = b->input;
	struct sum *s = sumof(pl, input);

	lock(&pl->lock);
	b->next = pl->done;
	pl->done = b;
	if (pl->run->joined != NULL) {
		writeall(pl);
		unlock(&pl->lock);
		return;
	}
	if (s->adding) {
		unlock(&pl->lock);
		return;
	}
	s->adding = 1;
	while ((b = next(pl, input, s->nextbatch)) != NULL) {
		unlock(&pl->lock);
		addup(pl, s, b);
		if (b->last)
			ending(s, b);
		if (b->tally.n > SPARE_NAMES)
			tallyclear(&b->tally);
		lock(&pl->lock);
		s->nextbatch++;
		if (b->last)
			s->whole = 1;
		spare(pl, b);
	}
	s->adding = 0;
	merge(pl);
	unlock(&pl->lock);
}

/* Read input i: its pages in batches, the last counted here. */
static void
readinput(struct pool *pl, long i)
{
	const char *path = pl->run->paths[i];
	struct pages pg;
	struct say sy;
	struct batch *b;
	FILE *to;
	char *buf = NULL;
	size_t len = 0;

	memset(&pg, 0, sizeof pg);
	pg.pool = pl;
	pg.input = i;
	pg.maxname = pl->run->maxname;
	b = pg.b = takebatch(&pg);
	if (pl->run->results != NULL && path != NULL &&
	    resultsfind(pl->run->results, path, &b->tally, &b->said, &b->saidlen, &b->status)) {
		b->last = b->stored = 1;
		counted(pl, b);
		return;
	}
	if ((to = open_memstream(&buf, &len)) == NULL)
		fatal("memory", strerror(errno));
	sayinit(&sy, path ? path : "standard input", to);
	pg.say = &sy;
	/* Before it is read: a change while it is read is a change. */
	if (pl->run->results != NULL || pl->run->emit != NULL)
		resultsmade(path, pg.made, sizeof pg.made);
	pl->run->read(&sy, &pg, path, pl->run->how);
	sayend(&sy);
	if (fclose(to) != 0)
		fatal("memory", strerror(errno));
	b = pg.b;
	b->last = 1;
	b->said = buf;
	b->saidlen = len;
	b->status = sy.status;
	b->keep = path != NULL && !sy.failed;
	b->failed = sy.failed;
	memcpy(b->made, pg.made, sizeof b->made);
	tallied(pl, b);
	counted(pl, b);
}

static void *
worker(void *arg)
{
	struct pool *pl = (struct pool *)arg;
	long i;

	lock(&pl->lock);
	for (;;) {
		/* A batch is counted here while a core is free: threads that
		 * decompress take theirs, and the reader counts its own. */
		if (pl->queue != NULL && pl->busy + pl->decoders < pl->run->jobs) {
			__atomic_add_fetch(&pl->busy, 1, __ATOMIC_RELAXED);
			countqueued(pl);
			__atomic_add_fetch(&pl->busy, -1, __ATOMIC_RELAXED);
			pthread_cond_broadcast(&pl->changed);
		} else if (pl->claimed < pl->run->ninputs && pl->claimed <= pl->head + pl->ahead) {
			i = pl->claimed++;
			pl->readers++;
			__atomic_add_fetch(&pl->busy, 1, __ATOMIC_RELAXED);
			unlock(&pl->lock);
			readinput(pl, i);
			lock(&pl->lock);
			pl->readers--;
			__atomic_add_fetch(&pl->busy, -1, __ATOMIC_RELAXED);
			pthread_cond_broadcast(&pl->changed);
		} else if (pl->claimed == pl->run->ninputs && pl->readers == 0 && pl->queue == NULL) {
			break;
		} else {
			pthread_cond_wait(&pl->changed, &pl->lock);
		}
	}
	unlock(&pl->lock);
	return NULL;
}

/* The bytes to read, for the progress shown; 0 when not known, as of a
 * stream. */
static long long
sizes(struct run *r)
{
	struct stat st;
	long long n = 0;
	long i;

	for (i = 0; i < r->ninputs; i++) {
		/* A URL's, until it is fetched. */
		if (isurl(r->paths[i]))
			return 0;
		if (r->results != NULL && r->paths[i] != NULL && resultshas(r->results, r->paths[i]))
			continue;
		if (r->paths[i] == NULL ? fstat(0, &st) != 0 : stat(r->paths[i], &st) != 0)
			continue;
		if (!S_ISREG(st.st_mode))
			return 0;
		n += st.st_size;
	}
	return n;
}

void
runall(struct run *r)
{
	static struct pool pool;
	struct pool *pl = &pool;
	pthread_t *threads;
	struct timespec t;
	long k;
	int i, n, err;

	memset(pl, 0, sizeof *pl);
	pl->run = r;
	pthread_mutex_init(&pl->lock, NULL);
	pthread_mutex_init(&pl->progress.lock, NULL);
	pthread_cond_init(&pl->changed, NULL);
	pl->queuemost = 2 * r->jobs;
	pl->most = 4 * r->jobs + 4;
	pl->ahead = 4 * r->jobs + 16;
	/* Inputs begun are at most those from the head to ahead past it. */
	pl->nsums = pl->ahead + 1;
	pl->sums = (struct sum *)xrealloc(NULL, pl->nsums * sizeof *pl->sums);
	memset(pl->sums, 0, pl->nsums * sizeof *pl->sums);
	pl->lastout = '\n';
	pl->progress.inputs = r->ninputs;
	if ((pl->tty = progressing(&pl->progress))) {
		pl->progress.total = sizes(r);
		for (k = 0; r->results != NULL && k < r->ninputs; k++)
			if (r->paths[k] != NULL && resultshas(r->results, r->paths[k]))
				pl->progress.kept++;
	}
	n = r->jobs;
	threads = (pthread_t *)xrealloc(NULL, (n + 1) * sizeof *threads);
	for (i = 0; i < n; i++)
		if ((err = pthread_create(&threads[i], NULL, worker, pl)) != 0)
			fatal("a thread", strerror(err));
	/* This thread shows the progress, some ten times a second, until
	 * every input is added up. */
	lock(&pl->lock);
	clock_gettime(CLOCK_REALTIME, &t);
	while (pl->tty && pl->head < r->ninputs) {
		t.tv_nsec += 100000000;
		if (t.tv_nsec >= 1000000000) {
			t.tv_sec++;
			t.tv_nsec -= 1000000000;
		}
		while (pl->head < r->ninputs && pthread_cond_timedwait(&pl->changed, &pl->lock, &t) == 0)
			;
		if (pl->head == r->ninputs)
			break;
		pl->progress.done = pl->head;
		unlock(&pl->lock);
		lock(&pl->progress.lock);
		progressshow(&pl->progress);
		unlock(&pl->progress.lock);
		lock(&pl->lock);
	}
	unlock(&pl->lock);
	for (i = 0; i < n; i++)
		pthread_join(threads[i], NULL);
	free(threads);
	if (r->kept != NULL)
		resultsflush(r->kept, 0);
	/* The whole run, the last line shown, then cleared. */
	pl->progress.done = pl->head;
	if (pl->tty)
		progressshow(&pl->progress);
	r->stats.inputs = r->ninputs;
	r->stats.records = pl->progress.records;
	r->stats.bytes = pl->progress.bytes;
	r->stats.decoded = pl->progress.decoded;
	progressclear(&pl->progress);
	for (k = 0; k < pl->nsums; k++)
		tallyfree(&pl->sums[k].tally);
	free(pl->sums);
	storefree(&pl->store);
}
