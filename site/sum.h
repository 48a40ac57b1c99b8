/*
 * The adding-up: each input's batches, counted in any order, added up in
 * their order into a tally of the input's own as soon as they are
 * counted; a whole input's tally into the run's total in the order of the
 * inputs, its report kept or written, what was said of it told. Text
 * that is wanted joined is written instead, in the same order.
 */
#ifndef SUM_H
#define SUM_H

#include <pthread.h>
#include <stdint.h>

#include "batch.h"
#include "progress.h"
#include "run.h"
#include "tally.h"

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

/* The inputs begun and not yet in the total, and the batches counted
 * that wait their turn. lock guards it (and the store), changed is told
 * when a batch is spare or an input is in the total: both are theirs who
 * set it up. */
struct sums {
	struct run *run;
	pthread_mutex_t *lock;
	pthread_cond_t *changed;
	struct store *store;
	struct progress *progress;
	struct sum *s;			/* of input i, s[i % n] */
	long n;
	struct batch *done;		/* counted, waiting their turn */
	long head;			/* the next input into the total */
	long headbatch;			/* its next batch, of text joined */
	int adding;			/* a thread adds into the total */
	char lastout;			/* of the joined text written */
};

/* Room for the inputs begun at once, at most n. */
void sumsinit(struct sums *su, long n);
void sumsfree(struct sums *su);
/* The input's sum; with the lock held, its nextbatch is how far it is
 * added up. */
static inline struct sum *
sumof(struct sums *su, long input)
{
	return &su->s[input % su->n];
}
/* The batch is counted (its lock not held): add up every batch of its
 * input whose turn it is, then every whole input whose turn it is. */
void sumcounted(struct sums *su, struct batch *b);

#endif
