/* What WARC and ARC share: the loop over a crawl's records, a record lost
 * or too large to hold, and a page record held whole, its payload to the
 * pages. The format's reader (warc.cpp, arc.cpp) begins with a struct
 * crawl, which says how its records are found and read. */
#ifndef RECORD_H
#define RECORD_H

#include "http.h"

struct pages;
struct say;
struct source;

enum {
	NOTHEADER = -10,	/* header(): what is at wlo begins no record */
	NOTEND = -11,		/* ends(): the record does not end at wlo */
};

struct crawl {
	struct source *s;
	struct say *sy;
	struct pages *pg;
	struct unpack un;
	/* The header of the record at wlo: its length; 0 when the source
	 * ends inside it; FULL when it is longer than a header may be;
	 * NOTHEADER; or what sourcefill said. */
	int (*header)(struct crawl *c);
	/* The record at wlo, whose header is hlen bytes: 1 when it has
	 * been read, whole or not, or what sourcefill said. */
	int (*record)(struct crawl *c, int hlen);
	/* Go on at the next record that begins after wlo: 1, or what
	 * sourcefill said. */
	int (*next)(struct crawl *c);
	/* Does the record end at wlo: 1, and *len, what ends it (0 if
	 * nothing need be); NOTEND; or what sourcefill said. */
	int (*ends)(struct crawl *c, int *len);
	/* Is the record at wlo, whose block of n bytes (or its first part)
	 * is at block, a page? Its HTTP header, zeroed if it has none. */
	int (*ispage)(struct crawl *c, const char *block, long long n, struct http *h);
	/* What is said of a header that does not parse, or is too long;
	 * of a length past the end of the file, or that does not end the
	 * record; of a page too large to hold so cut short, or so counted
	 * whole. */
	const char *notheader, *toolong, *runspast, *mismatch, *inpart, *counted;
};

/* The records, to the end: 0, or -1 on a read error. */
int crawlrecords(struct crawl *c);
/* The record at wlo, whose header is hlen bytes, cannot be read whole,
 * for this reason: said, and reading goes on at the next record. */
int crawllost(struct crawl *c, const char *why, int hlen);
/* The record at wlo, too large to hold, whose header is hlen bytes and
 * block n: passed over, a page stored as it is counted as it goes by, an
 * encoded one named; not a page if segmented (and then said). */
int crawllarge(struct crawl *c, int hlen, long long n, const char *segmented);
/* The record at wlo is a page whose block, of n bytes with the HTTP header
 * h, is held at wlo + at: its payload, decoded, goes to the pages; one that
 * does not decode is named by the record's offset, "(counted in part)"
 * when a batch of it had already gone. */
void recordpage(struct source *s, struct unpack *un, int at, long long n, const struct http *h,
    int truncated);

#endif
