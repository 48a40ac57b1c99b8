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

#endif
