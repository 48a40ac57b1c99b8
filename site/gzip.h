/* gzip, member by member, on a thread of its own: libdeflate takes a
 * member whole when it fits what is held in memory, and zlib, a piece at
 * a time, any other. The thread reads the file itself and hands back
 * batches of whole members, each with where its members begin in the
 * file; a member up to DECODED_BATCH bytes is taken whole by libdeflate.
 * Members found ahead are decompressed on helpers too, and kept only
 * where the members before them, in order, end. */
#ifndef GZIP_H
#define GZIP_H

#include "decoded.h"

/* The first bytes of a gzip member (deflate method). */
int isgzip(const char *p, int n);
/* Decompress fd, whose first n bytes (at most 16) are already in head,
 * on as many as threads threads: its batches come as decoded.h says. */
struct decoder *gzipopen(int fd, const char *head, int n, int threads);

#endif
