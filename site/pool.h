/*
 * The threads: each reads an input of its own (a file, a stream), its
 * pages gathered into batches, and counts batches, its own or another's,
 * so that one large input is read on one thread and counted on all. The
 * tallies of the batches are added up in the order of the inputs and of
 * their batches, into one tally of every page in order.
 */
#ifndef POOL_H
#define POOL_H

#include <stdio.h>

#include "batch.h"
#include "results.h"
#include "say.h"
#include "stats.h"
#include "tally.h"

struct pages;
struct reading;

/* What a run counts, and how. */
struct run {
	char **paths;		/* the inputs; NULL for standard input */
	long ninputs;
	int jobs;
	/* Instead of counting, write the text of the pages joined (tab, NUL
	 * and Ctrl-Z as spaces, a line feed after every page), in pieces of
	 * at most batch bytes, each ended by a tab. */
	FILE *joined;
	long batch;		/* bytes of text a batch takes */
	long maxname;		/* bytes a name may have, at least batch */
	/* What reads an input: its pages to pg, what is left out said
	 * through sy (readpath()), as how says. */
	void (*read)(struct say *sy, struct pages *pg, const char *path, const struct reading *how);
	const struct reading *how;
	/* Each input's names are added up apart, and added to the total
	 * once it is whole: an input may then be begun again, or left out,
	 * or its report kept. */
	int whole;
	/* The folder where each input's report is kept, and found again:
	 * such an input is not read again. */
	const char *results;
	struct kept *kept;	/* its reports written, to be put in place */
	/* Instead, each input's report is written here, as it is kept, and
	 * what is said of it goes with it. */
	FILE *emit;
	struct tally total;	/* every page's names, in order */
	int status;		/* 1 when anything was left out */
	struct stats stats;	/* of the inputs, records, pages and bytes */
};

/* Read, count and add up every input of the run. */
void runall(struct run *r);

/* Of a reader: an empty batch, its next. */
struct batch *takebatch(struct pages *pg);
/* Of a reader: its full batch, to be counted. */
void givebatch(struct pages *pg, struct batch *b);
/* Of a reader: bytes read, for the progress shown. */
void bytesread(struct pages *pg, long long n);
/* Of a reader: bytes it decompressed; a record of a crawl read. */
void decodedread(struct pages *pg, long long n);
void recordread(struct pages *pg);
/* Of a reader: what it waits for, on the progress line (NULL: no more). */
void waitnote(struct pages *pg, const char *note);
/* Of a reader: a thread of its own decompresses, or has stopped. */
void decoding(struct pages *pg, int on);
/* Of a reader: is a core free to count what it gathers? */
int corefree(struct pages *pg);

#endif
