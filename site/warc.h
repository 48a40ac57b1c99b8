/* WARC 0.17, 0.18, 1.0 and 1.1: the pages among the records of a crawl. */
#ifndef WARC_H
#define WARC_H

struct source;

/* Does p[0, n) begin a record? */
int iswarc(const char *p, int n);
/* Count the pages among the records of the source: 0, or -1 on a read
 * error (errno). */
int warcread(struct source *s);

#endif
