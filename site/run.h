/*
 * What a run counts, and how: the inputs, the options that shape the
 * count, and what it comes to. Set by the options, read by every stage
 * below them, and filled in as the inputs are added up.
 */
#ifndef RUN_H
#define RUN_H

#include <stdio.h>

#include "stats.h"
#include "tally.h"

struct pages;
struct reading;
struct kept;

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

#endif
