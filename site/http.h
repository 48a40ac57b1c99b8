/* The HTTP response that a WARC response record holds: its header, and
 * its payload undone of chunked transfer and decoded of gzip, deflate or
 * Brotli, as many as were applied, as the page it is. */
#ifndef HTTP_H
#define HTTP_H

#include "field.h"

struct pages;

struct http {
	int status;		/* of the status line, 0 if it gives none */
	long body;		/* where the payload begins */
	int chunked;		/* Transfer-Encoding: chunked */
	const char *type;	/* Content-Type, or NULL */
	int typelen;
	const char *coding;	/* Content-Encoding, or NULL */
	int codinglen;
};

enum { CODINGS = 8 };	/* codings undone of one payload, at most */

/* What decodes the payloads of a file: the page they go to, and buffers
 * kept from payload to payload (NULL until one needs them). */
struct unpack {
	struct pages *pg;
	char *out[CODINGS];
};

/* Is v[0, len) the word, in any case? */
int is(const char *v, int len, const char *word);
/* The response at the start of p[0, n): 0 when it holds no HTTP header,
 * and then its payload is all of p. */
int httphead(const char *p, long n, struct http *h);
/* Is the media type (before any ";", in any case) that of a page? */
int ishtml(const char *type, int len);
/* Is the payload p[0, n), whose Content-Encoding says it is gzip or
 * deflate (the coding applied last), stored as it is? Some crawlers keep
 * the header over the page they decoded: it does not begin as such a
 * stream. So is one whose codings are all identity or unknown. */
int httpstored(const struct http *h, const char *p, long n);
/* Give the payload p[0, n) to the page, as h says it is encoded: 0, or
 * why it does not decode. A payload cut short (truncated) is taken as far
 * as it goes. */
const char *httppayload(struct unpack *u, char *p, long n, const struct http *h, int truncated);
void unpackfree(struct unpack *u);

#endif
