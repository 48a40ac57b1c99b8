/* ARC versions 1 and 2, the crawls of the Internet Archive before WARC: the
 * pages among the records of one. */
#ifndef ARC_H
#define ARC_H

struct source;

/* Does p[0, n) begin an ARC file: its first record, or a header line
 * whole? */
int isarc(const char *p, int n);
/* Count the pages among the records of the source: 0, or -1 on a read
 * error (errno). */
int arcread(struct source *s);

#endif
