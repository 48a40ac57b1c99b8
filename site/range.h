/* A byte range of a URL, fetched whole into memory: a few records of a
 * crawl that an index names. */
#ifndef RANGE_H
#define RANGE_H

#include <stddef.h>

enum {
	RANGE_GOT = 0,		/* the bytes the file has of the range came */
	RANGE_LOST = 1,		/* none: given up, why said */
};

/* Bytes [from, from + n) of url into *data (malloc'd; *got of them, fewer
 * when the file ends before), tried 1 + retries times as a transfer that
 * breaks is (a reset, a stall, a 5xx, 408 or 429), after 1, 2, 4...
 * seconds: RANGE_GOT, or RANGE_LOST and why, a line, in why[size]. */
int rangefetch(const char *url, long long from, long long n, int retries, char **data,
    long long *got, char *why, size_t size);

#endif
