/*
 * The K-th of N shares of the inputs: a run of them in their order, the
 * shares as even as can be (the first count % N hold one more), so that a job
 * array's task reads its own, and each input is in one share alone.
 */
#include <errno.h>
#include <stdlib.h>

#include "part.h"

/* A number from 1 up, whole, in s up to *end. */
static long
number(const char *s, char **end)
{
	long n;

	if (*s < '0' || *s > '9')
		return -1;
	errno = 0;
	n = strtol(s, end, 10);
	return errno != 0 || n < 1 ? -1 : n;
}

int
partof(const char *s, struct part *p)
{
	char *end;

	if ((p->k = number(s, &end)) < 0 || *end != '/')
		return -1;
	if ((p->n = number(end + 1, &end)) < 0 || *end != '\0' || p->k > p->n)
		return -1;
	return 0;
}

void
partrange(const struct part *p, long count, long *first, long *n)
{
	long q, r;

	if (p->n == 0) {
		*first = 0;
		*n = count;
		return;
	}
	/* The first count % n shares hold one input more. */
	q = count / p->n;
	r = count % p->n;
	*first = q * (p->k - 1) + (p->k - 1 < r ? p->k - 1 : r);
	*n = q + (p->k <= r);
}
