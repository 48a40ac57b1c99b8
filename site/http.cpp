#include <string.h>
#include <strings.h>

#include <brotli/decode.h>
#include <zlib.h>

#include "cut.h"
#include "http.h"

enum { OUT_SIZE = 256 << 10 };

static char out[OUT_SIZE];

int
field(const char *p, long n, const char *name, const char **value, int *len)
{
	long k = strlen(name);

	if (n <= k || p[k] != ':' || strncasecmp(p, name, k) != 0)
		return 0;
	for (p += k + 1, n -= k + 1; n > 0 && (*p == ' ' || *p == '\t'); p++, n--)
		;
	while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t' || p[n - 1] == '\r'))
		n--;
	*value = p;
	*len = n;
	return 1;
}

static int
is(const char *v, int len, const char *word)
{
	return len == (int)strlen(word) && strncasecmp(v, word, len) == 0;
}

int
httphead(const char *p, long n, struct http *h)
{
	const char *line = p, *end = p + n, *nl, *v;
	int len;

	memset(h, 0, sizeof *h);
	if (n < 5 || memcmp(p, "HTTP/", 5) != 0)
		return 0;
	h->body = n;	/* no end to the header: no payload */
	for (; (nl = (const char *)memchr(line, '\n', end - line)) != NULL; line = nl + 1) {
		if (nl == line || (nl == line + 1 && *line == '\r')) {
			h->body = nl + 1 - p;
			break;
		}
		if (field(line, nl - line, "Content-Type", &v, &len)) {
			h->type = v;
			h->typelen = len;
		} else if (field(line, nl - line, "Content-Encoding", &v, &len)) {
			h->coding = v;
			h->codinglen = len;
		} else if (field(line, nl - line, "Transfer-Encoding", &v, &len)) {
			h->chunked = is(v, len, "chunked");
		}
	}
	return 1;
}

int
ishtml(const char *type, int len)
{
	const char *semi = (const char *)memchr(type, ';', len);

	if (semi != NULL)
		len = semi - type;
	while (len > 0 && (type[len - 1] == ' ' || type[len - 1] == '\t'))
		len--;
	return is(type, len, "text/html") || is(type, len, "application/xhtml+xml");
}

static int
hex(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	c |= 0x20;
	return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

/* Undo chunked transfer in place: the payload's length, or -1. Chunk
 * extensions and trailers are passed over; a payload cut short is taken
 * as far as it goes. */
static long
dechunk(char *p, long n)
{
	long at = 0, to = 0, size;
	const char *nl;
	int d;

	while (at < n) {
		for (size = 0; at < n && (d = hex(p[at])) >= 0; at++) {
			if (size > (1L << 40))
				return -1;
			size = size * 16 + d;
		}
		if (at < n && p[at] != '\r' && p[at] != '\n' && p[at] != ';' && p[at] != ' ')
			return -1;
		if ((nl = (const char *)memchr(p + at, '\n', n - at)) == NULL)
			break;
		at = nl + 1 - p;
		if (size == 0)
			break;
		if (size > n - at)
			size = n - at;
		memmove(p + to, p + at, size);
		to += size;
		at += size;
		if (at < n && p[at] == '\r')
			at++;
		if (at < n && p[at++] != '\n')
			return -1;
	}
	return to;
}

/* gzip, or zlib, or raw deflate (wbits 31, 15, -15): 0, or why not. */
static const char *
inflated(const char *p, long n, int wbits, int truncated)
{
	z_stream z;
	int r;

	memset(&z, 0, sizeof z);
	if (inflateInit2(&z, wbits) != Z_OK)
		fatal("zlib");
	z.next_in = (Bytef *)p;
	z.avail_in = n;
	do {
		z.next_out = (Bytef *)out;
		z.avail_out = OUT_SIZE;
		r = inflate(&z, Z_NO_FLUSH);
		pagetext(out, OUT_SIZE - z.avail_out);
	} while (r == Z_OK);
	inflateEnd(&z);
	if (r == Z_STREAM_END || (r == Z_BUF_ERROR && truncated && z.avail_in == 0))
		return NULL;
	return wbits == 31 ? "its gzip payload does not decode" : "its deflate payload does not decode";
}

static const char *
unbrotli(const char *p, long n, int truncated)
{
	BrotliDecoderState *s = BrotliDecoderCreateInstance(NULL, NULL, NULL);
	BrotliDecoderResult r;
	const uint8_t *in = (const uint8_t *)p;
	size_t avail = n, room;
	uint8_t *next;

	if (s == NULL)
		fatal("brotli");
	do {
		next = (uint8_t *)out;
		room = OUT_SIZE;
		r = BrotliDecoderDecompressStream(s, &avail, &in, &room, &next, NULL);
		pagetext(out, OUT_SIZE - room);
	} while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
	BrotliDecoderDestroyInstance(s);
	if (r == BROTLI_DECODER_RESULT_SUCCESS ||
	    (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && truncated))
		return NULL;
	return "its br payload does not decode";
}

const char *
httppayload(char *p, long n, const struct http *h, int truncated)
{
	const char *c = h->coding;
	int len = h->codinglen;

	if (h->chunked && (n = dechunk(p, n)) < 0)
		return "its chunked payload does not decode";
	if (c == NULL || len == 0 || is(c, len, "identity")) {
		pagetext(p, n);
		return NULL;
	}
	if (n == 0)
		return NULL;
	if (is(c, len, "gzip") || is(c, len, "x-gzip"))
		return inflated(p, n, 31, truncated);
	if (is(c, len, "deflate"))
		/* A zlib header, as the standard says, or raw, as some send. */
		return inflated(p, n, n >= 2 && (p[0] & 0x0f) == 8 &&
		    ((unsigned char)p[0] << 8 | (unsigned char)p[1]) % 31 == 0 ? 15 : -15, truncated);
	if (is(c, len, "br"))
		return unbrotli(p, n, truncated);
	return "its Content-Encoding is not gzip, deflate or br";
}
