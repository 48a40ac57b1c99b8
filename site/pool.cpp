/*
 * The threads take work in this order: a batch waiting to be counted,
 * then the next input to read, at most some inputs past the one being
 * added up. This thread shows the progress until every input is.
 */
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "fetch.h"
#include "pages.h"
#include "pool.h"
#include "progress.h"
#include "queue.h"
#include "results.h"
#include "say.h"

struct pool {
	struct run *run;
	struct queue q;			/* its lock guards the rest */
	long claimed;			/* inputs begun */
	long ahead;			/* inputs begun past the head, at most */
	long readers;
	struct progress progress;
	int tty;
};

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
	pg.queue = &pl->q;
	pg.progress = &pl->progress;
	pg.input = i;
	pg.maxname = pl->run->maxname;
	b = pg.b = takebatch(&pl->q, i, pg.number++);
	if (pl->run->results != NULL && path != NULL &&
	    resultsfind(pl->run->results, path, &b->tally, &b->said, &b->saidlen, &b->status)) {
		b->last = b->stored = 1;
		sumcounted(&pl->q.sums, b);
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
	countbatch(&pl->q, b);
}

static void *
worker(void *arg)
{
	struct pool *pl = (struct pool *)arg;
	struct queue *q = &pl->q;
	long i;

	pthread_mutex_lock(&q->lock);
	for (;;) {
		/* A batch is counted here while a core is free: threads that
		 * decompress take theirs, and the reader counts its own. */
		if (q->first != NULL && q->busy + q->decoders < pl->run->jobs) {
			__atomic_add_fetch(&q->busy, 1, __ATOMIC_RELAXED);
			countqueued(q);
			__atomic_add_fetch(&q->busy, -1, __ATOMIC_RELAXED);
			pthread_cond_broadcast(&q->changed);
		} else if (pl->claimed < pl->run->ninputs && pl->claimed <= q->sums.head + pl->ahead) {
			i = pl->claimed++;
			pl->readers++;
			__atomic_add_fetch(&q->busy, 1, __ATOMIC_RELAXED);
			pthread_mutex_unlock(&q->lock);
			readinput(pl, i);
			pthread_mutex_lock(&q->lock);
			pl->readers--;
			__atomic_add_fetch(&q->busy, -1, __ATOMIC_RELAXED);
			pthread_cond_broadcast(&q->changed);
		} else if (pl->claimed == pl->run->ninputs && pl->readers == 0 && q->first == NULL) {
			break;
		} else {
			pthread_cond_wait(&q->changed, &q->lock);
		}
	}
	pthread_mutex_unlock(&q->lock);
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
	struct queue *q = &pl->q;
	pthread_t *threads;
	struct timespec t;
	long k;
	int i, n, err;

	memset(pl, 0, sizeof *pl);
	pl->run = r;
	pthread_mutex_init(&pl->progress.lock, NULL);
	pl->ahead = 4 * r->jobs + 16;
	queueinit(q, r, &pl->progress, pl->ahead);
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
	/* This thread shows the progress, and puts on the disk the reports
	 * kept a while ago, some ten times a second, until every input is
	 * added up: one kept before a long input waits no longer. */
	pthread_mutex_lock(&q->lock);
	clock_gettime(CLOCK_REALTIME, &t);
	while ((pl->tty || r->kept != NULL) && q->sums.head < r->ninputs) {
		t.tv_nsec += 100000000;
		if (t.tv_nsec >= 1000000000) {
			t.tv_sec++;
			t.tv_nsec -= 1000000000;
		}
		while (q->sums.head < r->ninputs && pthread_cond_timedwait(&q->changed, &q->lock, &t) == 0)
			;
		if (q->sums.head == r->ninputs)
			break;
		pl->progress.done = q->sums.head;
		pthread_mutex_unlock(&q->lock);
		if (r->kept != NULL)
			resultsflush(r->kept, 1);
		if (pl->tty) {
			pthread_mutex_lock(&pl->progress.lock);
			progressshow(&pl->progress);
			pthread_mutex_unlock(&pl->progress.lock);
		}
		pthread_mutex_lock(&q->lock);
	}
	pthread_mutex_unlock(&q->lock);
	for (i = 0; i < n; i++)
		pthread_join(threads[i], NULL);
	free(threads);
	if (r->kept != NULL)
		resultsflush(r->kept, 0);
	/* The whole run, the last line shown, then cleared. */
	pl->progress.done = q->sums.head;
	if (pl->tty)
		progressshow(&pl->progress);
	r->stats.inputs = r->ninputs;
	r->stats.records = pl->progress.records;
	r->stats.bytes = pl->progress.bytes;
	r->stats.decoded = pl->progress.decoded;
	progressclear(&pl->progress);
	queuefree(q);
}
