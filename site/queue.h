/*
 * The batches to be counted: a reader hands each full batch on and goes
 * on, and any thread with a core free counts the oldest waiting; one
 * counted goes on to be added up. The readers wait, or count a batch
 * themselves, when too many are out, so that memory stays bounded.
 */
#ifndef QUEUE_H
#define QUEUE_H

#include <pthread.h>

#include "batch.h"
#include "run.h"
#include "sum.h"

struct queue {
	struct run *run;
	struct sums sums;		/* where counted batches go */
	struct store store;
	pthread_mutex_t lock;		/* of the queue, the sums and the store */
	pthread_cond_t changed;
	struct batch *first, *tail;	/* to be counted, oldest first */
	long queued, queuemost;
	long most;			/* out of the spares, before readers wait */
	long busy;			/* threads reading or counting */
	long decoders;			/* readers' threads decompressing */
};

/* Set up for the run, with room for ahead inputs begun past the one being
 * added up. */
void queueinit(struct queue *q, struct run *r, struct progress *p, long ahead);
void queuefree(struct queue *q);
/* An empty batch, the number'th of input: a reader's next. */
struct batch *takebatch(struct queue *q, long input, long number);
/* A reader's full batch, to be counted. */
void givebatch(struct queue *q, struct batch *b);
/* With the lock held: the oldest batch waiting, counted and added up. */
void countqueued(struct queue *q);
/* A batch counted here, and added up. */
void countbatch(struct queue *q, struct batch *b);
/* A thread of a reader's own decompresses (on), or has stopped. */
void decoding(struct queue *q, int on);
/* Is a core free to count what a reader gathers? */
int corefree(struct queue *q);

#endif
