/*
 * The threads: each reads an input of its own (a file, a stream), its
 * pages gathered into batches, and counts batches, its own or another's,
 * so that one large input is read on one thread and counted on all. The
 * tallies of the batches are added up in the order of the inputs and of
 * their batches, into one tally of every page in order.
 */
#ifndef POOL_H
#define POOL_H

#include "batch.h"
#include "results.h"
#include "run.h"
#include "say.h"

struct pages;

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
