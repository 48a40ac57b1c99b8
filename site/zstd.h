/* zstd, frame by frame, on a thread of its own, as gzip.h does gzip: the
 * thread reads the file itself and hands back batches of whole frames,
 * each with where its frames begin in the file. A crawl writes a record a
 * frame, with a dictionary trained on its records in a skippable frame
 * first (raw, or itself zstd): the frames after it are read with it. */
#ifndef ZSTD_H
#define ZSTD_H

#include "decoded.h"

struct zstd;

/* The first bytes of a zstd frame, or of a skippable frame. */
int iszstd(const char *p, int n);
/* Decompress fd, whose first n bytes (at most 16) are already in head. */
struct zstd *zstdopen(int fd, const char *head, int n);
/* The next batch, waited for; NULL once the one that ended is taken. It
 * stays the reader's, and the next, until zstdtaken(); its data, of
 * DECODED_BATCH bytes, may be swapped for another buffer of that size. */
struct decoded *zstdbatch(struct zstd *zs);
void zstdtaken(struct zstd *zs);
/* Stop the thread, wherever it is, and free all. */
void zstdclose(struct zstd *zs);

#endif
