/* Counting a batch: every name in its text, by the program's rule, into
 * its tally. */
#ifndef COUNT_H
#define COUNT_H

#include "batch.h"

void count(struct batch *b);
/* Count a whole page p[0, n), where it is, as the batch's next page: no
 * byte past it is read. */
void countpage(struct batch *b, const char *p, long n);
/* Is c a byte that ends a name in a page? */
int stops(unsigned char c);
/* Is c a byte that a page's text reads as a space (tab, NUL, Ctrl-Z)? One
 * rule for the count here and for the text joined for other machines, so
 * that -S counts as a run here does. */
static inline int
asspace(unsigned char c)
{
	return c == '\t' || c == '\0' || c == 0x1A;
}

#endif
