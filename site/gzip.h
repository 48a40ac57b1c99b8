/* gzip, member by member: libdeflate takes a member whole when it fits
 * what is held in memory, and zlib, a piece at a time, any other. */
#ifndef GZIP_H
#define GZIP_H

/* The first bytes of a gzip member (deflate method). */
int isgzip(const char *p, int n);
/* Read gzip from fd, whose first n bytes (at most 16) are already in head. */
void gzipopen(int fd, const char *head, int n);
/* Decompress into out, at most room bytes: the count; 0 at the end, -1 on
 * a read error, GAP when a member was lost (and said so). *begins: the
 * offset in the file of the member whose output starts out, or -1. A
 * member is given whole or not at all while it fits room. */
int gzipfill(char *out, int room, long long *begins);

#endif
