/* The totals of a run (--stats): after the report, a block on standard
 * error, or one line of tab-separated values in a file. */
#ifndef STATS_H
#define STATS_H

#include <stddef.h>
#include <stdio.h>

struct stats {
	long inputs;		/* in all */
	long kept;		/* found kept from a run before, not read */
	long leftout;		/* that could not be read, or not whole */
	long long records;	/* of crawls, read */
	long long pages;	/* counted, of the inputs read */
	long long bytes;	/* read, as stored */
	long long decoded;	/* read, decompressed */
	size_t names;		/* distinct */
	double secs;
};

/* The block, as a person reads it: 0, or -1 if it cannot be written. */
int statsshow(const struct stats *s, FILE *out);
/* A header line and one line of totals, tab-separated. */
int statstsv(const struct stats *s, FILE *out);

#endif
