/* A page record of a crawl, WARC or ARC, held whole: its payload to the
 * pages. */
#ifndef RECORD_H
#define RECORD_H

struct http;
struct source;
struct unpack;

/* The record at wlo is a page whose block, of n bytes with the HTTP header
 * h, is held at wlo + at: its payload, decoded, goes to the pages; one that
 * does not decode is named by the record's offset, "(counted in part)"
 * when a batch of it had already gone. */
void recordpage(struct source *s, struct unpack *un, int at, long long n, const struct http *h,
    int truncated);

#endif
