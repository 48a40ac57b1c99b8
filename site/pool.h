/*
 * The threads: each reads an input of its own (a file, a stream), its
 * pages gathered into batches, and counts batches, its own or another's,
 * so that one large input is read on one thread and counted on all. The
 * run is over when every input is added up.
 */
#ifndef POOL_H
#define POOL_H

#include "run.h"

/* Read, count and add up every input of the run. */
void runall(struct run *r);

#endif
