/* zstd, frame by frame, on a thread of its own, as gzip.h does gzip: the
 * thread reads the file itself and hands back batches of whole frames,
 * each with where its frames begin in the file. A crawl writes a record a
 * frame, with a dictionary trained on its records in a skippable frame
 * first (raw, or itself zstd): the frames after it are read with it. */
#ifndef ZSTD_H
#define ZSTD_H

#include "decoded.h"

/* The first bytes of a zstd frame, or of a skippable frame. */
int iszstd(const char *p, int n);
/* Decompress fd, whose first n bytes (at most 16) are already in head,
 * on as many as threads threads: its batches come as decoded.h says. */
struct decoder *zstdopen(int fd, const char *head, int n, int threads);

#endif
