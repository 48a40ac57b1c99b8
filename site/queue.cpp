/*
 * A reader hands its full batch on and goes on; a thread with a core
 * free counts the oldest waiting. A reader counts its input's last batch
 * itself, and more when too many wait. No reader waits for an input
 * before its own: memory holds the tallies of the inputs begun and not
 * yet in the total (their names, not their text), and a bounded number of
 * batches. Text that is wanted joined is written in order, and its
 * readers wait their turn instead.
 */
#include <pthread.h>
#include <string.h>

#include "count.h"
#include "queue.h"

void
queueinit(struct queue *q, struct run *r, struct progress *p, long ahead)
{
	memset(q, 0, sizeof *q);
	q->run = r;
	pthread_mutex_init(&q->lock, NULL);
	pthread_cond_init(&q->changed, NULL);
	q->queuemost = 2 * r->jobs;
	q->most = 4 * r->jobs + 4;
	q->sums.run = r;
	q->sums.lock = &q->lock;
	q->sums.changed = &q->changed;
	q->sums.store = &q->store;
	q->sums.progress = p;
	/* Inputs begun are at most those from the head to ahead past it. */
	sumsinit(&q->sums, ahead + 1);
}

void
queuefree(struct queue *q)
{
	sumsfree(&q->sums);
	storefree(&q->store);
}

/* The batch's names into its tally, unless its text alone is wanted. */
static void
tallied(struct queue *q, struct batch *b)
{
	if (q->run->joined == NULL)
		count(b);
}

void
countbatch(struct queue *q, struct batch *b)
{
	tallied(q, b);
	sumcounted(&q->sums, b);
}

void
countqueued(struct queue *q)
{
	struct batch *b = q->first;

	if ((q->first = b->next) == NULL)
		q->tail = NULL;
	q->queued--;
	pthread_mutex_unlock(&q->lock);
	countbatch(q, b);
	pthread_mutex_lock(&q->lock);
}

/* With the lock held: whether the reader of input, about to take its
 * number'th batch, is to wait. Each out holds a tally of its own: one
 * input's that can be counted at once, and two more, are enough. Of text
 * joined, all but the input being written wait their turn. */
static int
toomany(struct queue *q, long input, long number)
{
	struct sums *su = &q->sums;

	if (q->run->joined != NULL && input == su->head)
		return number - su->headbatch >= q->run->jobs + 2;
	if (q->run->joined == NULL && number - sumof(su, input)->nextbatch >= q->run->jobs + 2)
		return 1;
	return q->store.made - q->store.spares >= q->most;
}

struct batch *
takebatch(struct queue *q, long input, long number)
{
	struct batch *b;

	pthread_mutex_lock(&q->lock);
	while (toomany(q, input, number))
		if (q->first != NULL)
			countqueued(q);
		else
			pthread_cond_wait(&q->changed, &q->lock);
	b = storetake(&q->store);
	pthread_mutex_unlock(&q->lock);
	return batchready(b, q->run->batch, input, number);
}

void
givebatch(struct queue *q, struct batch *b)
{
	pthread_mutex_lock(&q->lock);
	if (q->tail != NULL)
		q->tail->next = b;
	else
		q->first = b;
	q->tail = b;
	q->queued++;
	pthread_cond_broadcast(&q->changed);
	while (q->queued > q->queuemost)
		countqueued(q);
	pthread_mutex_unlock(&q->lock);
}

void
decoding(struct queue *q, int on)
{
	pthread_mutex_lock(&q->lock);
	__atomic_add_fetch(&q->decoders, on ? 1 : -1, __ATOMIC_RELAXED);
	pthread_cond_broadcast(&q->changed);
	pthread_mutex_unlock(&q->lock);
}

int
corefree(struct queue *q)
{
	/* Text that is wanted joined is never counted in place. */
	if (q->run->joined != NULL)
		return 1;
	return __atomic_load_n(&q->busy, __ATOMIC_RELAXED) +
	    __atomic_load_n(&q->decoders, __ATOMIC_RELAXED) < q->run->jobs;
}
