/*
 * A batch: the text of some pages, or of part of one, and once counted,
 * the tally of its names. Batches are numbered within their input, and
 * counted in any order, on any thread; their tallies are added up in
 * order, so that the names keep the order they were first met in. Done
 * with, a batch goes back to a store of spares, to be taken again.
 */
#ifndef BATCH_H
#define BATCH_H

#include <stdint.h>

#include "tally.h"

struct batch {
	struct batch *next;	/* in a queue, or a list of batches */
	long input;		/* the input it is of */
	long number;		/* its place among the input's batches */
	int last;		/* the input's last */
	char *text;		/* SLACK bytes more may be read */
	long len, size;
	long counted;		/* bytes of pages counted where they lay */
	long *ends;		/* where pages end in the text */
	long nends, room;
	int cont;		/* its first page began in the batch before */
	int open;		/* its last page goes on in the next */
	struct tally tally;
	char *said;		/* with the last: what was said of the input */
	size_t saidlen;
	int status;		/* 1 when anything of the input was left out */
	int reset;		/* what its input gave before it is not counted */
	int stored;		/* with the last: its tally is the input's, kept before */
	int keep;		/* with the last: the input's report is to be kept */
	int failed;		/* with the last: the input could not be read whole */
	char made[320];		/* with the last: what the input was, read */
};

/* The batches of a run: those spare, and how many were made. Its user
 * holds the lock that guards it. */
struct store {
	struct batch *spare;
	long spares;
	long made;
};

/* A spare batch, or NULL when a new one is to be made (and counted as
 * made). */
struct batch *storetake(struct store *st);
/* The batch back among the spares. */
void storeput(struct store *st, struct batch *b);
/* b (NULL: a new one) made ready, empty, to take size bytes of text, as
 * the number'th batch of input; no lock needed. */
struct batch *batchready(struct batch *b, long size, long input, long number);
/* Every spare freed. */
void storefree(struct store *st);

/* The segments of pages in the batch: one a page ended in it, and one
 * more for the page that goes on past it. */
static inline long
segments(const struct batch *b)
{
	return b->nends + b->open;
}

#endif
