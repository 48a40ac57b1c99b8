/* A share of the inputs, for one task of a job array: the K-th of N, as
 * split -n K/N counts them, the same from run to run and machine to
 * machine for the same inputs. */
#ifndef PART_H
#define PART_H

struct part {
	long k, n;		/* 1 <= k <= n; 0/0 for every input */
};

/* "K/N" into p: 0, or -1 if it is not that. */
int partof(const char *s, struct part *p);
/* Of count inputs, those of p's share: from *first, *count of them. */
void partrange(const struct part *p, long count, long *first, long *n);

#endif
