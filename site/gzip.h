/* gzip, member by member: libdeflate takes a member whole when it fits
 * what is held in memory, and zlib, a piece at a time, any other; on a
 * thread of its own. */
#ifndef GZIP_H
#define GZIP_H

enum { BATCH_MARKS = 4096 };	/* members a batch holds, at most */

/* The first bytes of a gzip member (deflate method). */
int isgzip(const char *p, int n);
/* Read gzip from fd, whose first n bytes (at most 16) are already in head. */
void gzipopen(int fd, const char *head, int n);
/* The next batch of whole members, copied to out, which has room bytes:
 * the count; 0 at the end, -1 on a read error (errno), GAP when a member
 * was lost (and said so), FULL when the batch needs more room. Where each
 * member begins is given to sourcemark(). A member is given whole or not
 * at all while it fits a batch. */
int gzipfill(char *out, int room);

#endif
