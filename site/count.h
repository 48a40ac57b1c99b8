/* Counting a batch: every name in its text, by the program's rule, into
 * its tally. */
#ifndef COUNT_H
#define COUNT_H

#include "batch.h"

void count(struct batch *b);
/* Is c a byte that ends a name in a page? */
int stops(unsigned char c);

#endif
