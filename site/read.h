/* One file or stream of pages, read on the caller's thread: plain, gzip,
 * zstd, or WARC or ARC (gzip, zstd or not). Files may be read at once on many
 * threads, each with its own pages and say. */
#ifndef READ_H
#define READ_H

struct pages;
struct say;

/* Give the pages of what fd holds, named name, to pg: a WARC or ARC file's
 * pages, or else the whole of it as one page, a lost gzip member or zstd
 * frame ending a page there and beginning another. What is left out, and a read error,
 * is said through sy (whose sayend() is the caller's). The fd is the
 * caller's to close. */
void readfile(struct say *sy, struct pages *pg, int fd, const char *name);
/* The same of the file at path, or of standard input if it is NULL; with
 * plain, all of it one page, whatever it holds. The page is ended. */
void readpath(struct say *sy, struct pages *pg, const char *path, int plain);

#endif
