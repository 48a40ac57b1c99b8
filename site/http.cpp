#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <brotli/decode.h>
#include <zlib.h>

#include "http.h"
#include "pages.h"
#include "say.h"

enum {
	OUT_SIZE = 256 << 10,
	RAW_TRIAL = 64,		/* bytes tried as raw deflate */
};

int
is(const char *v, int len, const char *word)
{
	return len == (int)strlen(word) && strncasecmp(v, word, len) == 0;
}

/* The code of the status line "HTTP/1.1 200 OK" at p[0, n), or 0. */
static int
statusline(const char *p, long n)
{
	const char *sp = (const char *)memchr(p, ' ', n < 16 ? n : 16);
	int code = 0, i;

	if (sp == NULL || p + n - sp < 4)
		return 0;
	for (i = 1; i <= 3; i++) {
		if (sp[i] < '0' || sp[i] > '9')
			return 0;
		code = code * 10 + sp[i] - '0';
	}
	if (p + n - sp > 4 && sp[4] != ' ' && sp[4] != '\r' && sp[4] != '\n')
		return 0;
	return code >= 100 ? code : 0;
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
	h->status = statusline(p, n);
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
 * as far as it goes. One whose first line is no chunk size was stored
 * undone, under the header the server sent, and is taken as it is. */
static long
dechunk(char *p, long n)
{
	long at = 0, to = 0, size;
	const char *nl;
	int d;

	while (at < n && (p[at] == ' ' || p[at] == '\t'))
		at++;
	if (at == n || hex(p[at]) < 0)
		return n;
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

/*
 * Codings are undone last first, each a stage whose output goes on to the
 * next, the last stage's to the page, a buffer at a time: no payload is
 * held decoded.
 */
enum { GZIP, DEFLATE, BR };

struct stage {
	int kind;
	int begun, ended;
	char head[2];		/* of deflate, until zlib can be told from raw */
	int held;
	z_stream z;
	BrotliDecoderState *br;
	char *out;
};

static const char *const failed[] = {
	"its gzip payload does not decode",
	"its deflate payload does not decode",
	"its br payload does not decode",
};

static const char *give(struct unpack *, struct stage *, int, int, const char *, long);

/* Do p[0, 2) make a zlib header? */
static int
zlibhead(const char *p)
{
	return (p[0] & 0x0f) == 8 && ((unsigned char)p[0] << 8 | (unsigned char)p[1]) % 31 == 0;
}

/* Begin the stage, whose first bytes are p[0, n), n >= 2 but at the end. */
static void
begin(struct stage *s, const char *p, long n)
{
	int r, wbits = 31;

	s->begun = 1;
	if (s->kind == BR) {
		if ((s->br = BrotliDecoderCreateInstance(NULL, NULL, NULL)) == NULL)
			fatal("brotli", "out of memory");
		return;
	}
	/* deflate: a zlib header, as the standard says, or raw, as some
	 * send. */
	if (s->kind == DEFLATE)
		wbits = n >= 2 && zlibhead(p) ? 15 : -15;
	memset(&s->z, 0, sizeof s->z);
	if ((r = inflateInit2(&s->z, wbits)) != Z_OK)
		fatal("zlib", r == Z_MEM_ERROR ? "out of memory" : zError(r));
}

/* p[0, n) through stage i of n stages: 0, or why not. */
static const char *
through(struct unpack *u, struct stage *st, int i, int nst, const char *p, long n)
{
	struct stage *s = &st[i];
	const uint8_t *in = (const uint8_t *)p;
	size_t avail = n, room;
	uint8_t *next;
	const char *why;
	int r;

	do {
		if (s->kind == BR) {
			next = (uint8_t *)s->out;
			room = OUT_SIZE;
			r = BrotliDecoderDecompressStream(s->br, &avail, &in, &room, &next, NULL);
			if (r == BROTLI_DECODER_RESULT_ERROR)
				return failed[s->kind];
			s->ended = r == BROTLI_DECODER_RESULT_SUCCESS;
			r = r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
		} else {
			s->z.next_in = (Bytef *)in;
			s->z.avail_in = avail;
			s->z.next_out = (Bytef *)s->out;
			s->z.avail_out = OUT_SIZE;
			r = inflate(&s->z, Z_NO_FLUSH);
			if (r != Z_OK && r != Z_BUF_ERROR && r != Z_STREAM_END)
				return failed[s->kind];
			in = s->z.next_in;
			avail = s->z.avail_in;
			room = s->z.avail_out;
			s->ended = r == Z_STREAM_END;
			r = r == Z_OK && (avail > 0 || room == 0);
		}
		if (room < OUT_SIZE && (why = give(u, st, i + 1, nst, s->out, OUT_SIZE - room)) != NULL)
			return why;
	} while (r && !s->ended);
	return NULL;
}

/* p[0, n) to stage i of nst, or past the last, to the page: 0, or why
 * not. What follows a stage's end is not its. */
static const char *
give(struct unpack *u, struct stage *st, int i, int nst, const char *p, long n)
{
	struct stage *s = &st[i];
	const char *why;

	if (i == nst) {
		/* Undone of nothing, the payload is given whole, in place. */
		if (nst == 0)
			pagelast(u->pg, p, n);
		else
			pagetext(u->pg, p, n);
		return NULL;
	}
	if (s->ended || n == 0)
		return NULL;
	if (!s->begun) {
		if (s->held + n < 2) {
			s->head[s->held++] = *p;
			return NULL;
		}
		if (s->held > 0) {
			s->head[1] = *p++;
			n--;
			begin(s, s->head, 2);
			if ((why = through(u, st, i, nst, s->head, 2)) != NULL)
				return why;
		} else {
			begin(s, p, n);
		}
	}
	return through(u, st, i, nst, p, n);
}

/* Codings of HTTP that are not undone here: a payload of one is named. */
static const char *const notundone[] = {
	"compress", "x-compress", "zstd", "dcb", "dcz", "aes128gcm", "exi", "pack200-gzip",
};

static int
known(const char *c, int k)
{
	size_t i;

	for (i = 0; i < sizeof notundone / sizeof *notundone; i++)
		if (is(c, k, notundone[i]))
			return 1;
	return 0;
}

/* The stages of a Content-Encoding list, last first: how many; -1 when
 * one cannot be undone, -2 when there are more than CODINGS. A coding
 * that is none of HTTP's ("none", "utf-8", as some servers send) is taken
 * as identity, as warcio takes it: the payload is read as stored. */
static int
stages(const char *c, int len, struct stage *st)
{
	const char *end = c + len, *comma;
	int n = 0, k, kind;

	for (; c < end; c = comma + 1) {
		if ((comma = (const char *)memchr(c, ',', end - c)) == NULL)
			comma = end;
		while (c < comma && (*c == ' ' || *c == '\t'))
			c++;
		for (k = comma - c; k > 0 && (c[k - 1] == ' ' || c[k - 1] == '\t'); k--)
			;
		if (k == 0 || is(c, k, "identity"))
			continue;
		if (is(c, k, "gzip") || is(c, k, "x-gzip"))
			kind = GZIP;
		else if (is(c, k, "deflate"))
			kind = DEFLATE;
		else if (is(c, k, "br"))
			kind = BR;
		else if (known(c, k))
			return -1;
		else
			continue;
		if (n == CODINGS)
			return -2;
		memmove(st + 1, st, n++ * sizeof *st);
		memset(st, 0, sizeof *st);
		st->kind = kind;
	}
	return n;
}

/* Does p[0, n) begin a raw deflate stream? Text stored as it is fails
 * within its first bytes, or, shorter than they, does not end. */
static int
rawdeflate(const char *p, long n)
{
	char out[256];
	z_stream z;
	int r;

	memset(&z, 0, sizeof z);
	if ((r = inflateInit2(&z, -15)) != Z_OK)
		fatal("zlib", r == Z_MEM_ERROR ? "out of memory" : zError(r));
	z.next_in = (Bytef *)p;
	z.avail_in = n < RAW_TRIAL ? (uInt)n : (uInt)RAW_TRIAL;
	do {
		z.next_out = (Bytef *)out;
		z.avail_out = sizeof out;
		r = inflate(&z, Z_NO_FLUSH);
	} while (r == Z_OK && z.avail_in > 0);
	inflateEnd(&z);
	/* A payload tried whole must have ended. */
	return r == Z_STREAM_END || (n > RAW_TRIAL && (r == Z_OK || r == Z_BUF_ERROR));
}

int
httpstored(const struct http *h, const char *p, long n)
{
	struct stage st[CODINGS];
	int nst;

	if (h->coding == NULL || (nst = stages(h->coding, h->codinglen, st)) < 0)
		return 0;
	if (nst == 0)
		return 1;	/* identity, or codings no reader knows */
	if (n < 2)
		return 0;
	if (st[0].kind == GZIP)
		return !((unsigned char)p[0] == 0x1f && (unsigned char)p[1] == 0x8b);
	if (st[0].kind == DEFLATE)
		return !zlibhead(p) && !rawdeflate(p, n);
	return 0;
}

const char *
httppayload(struct unpack *u, char *p, long n, const struct http *h, int truncated)
{
	struct stage st[CODINGS];
	const char *why;
	int i, nst = 0;

	if (h->chunked && (n = dechunk(p, n)) < 0)
		return "its chunked payload does not decode";
	if (h->coding != NULL && (nst = stages(h->coding, h->codinglen, st)) == -1)
		return "its Content-Encoding is not gzip, deflate or br";
	if (nst == -2)
		return "its Content-Encoding has too many codings (more than 8)";
	if (nst > 0 && httpstored(h, p, n))
		nst = 0;
	for (i = 0; i < nst; i++)
		if (u->out[i] == NULL)
			u->out[i] = (char *)xrealloc(NULL, OUT_SIZE);
	for (i = 0; i < nst; i++)
		st[i].out = u->out[i];
	why = give(u, st, 0, nst, p, n);
	/* Each stage must have ended, but in a payload cut short, or one
	 * given nothing. */
	for (i = 0; why == NULL && i < nst; i++)
		if (!st[i].ended && !truncated && (st[i].begun || st[i].held > 0))
			why = failed[st[i].kind];
	for (i = 0; i < nst; i++) {
		if (st[i].begun && st[i].kind == BR)
			BrotliDecoderDestroyInstance(st[i].br);
		else if (st[i].begun)
			inflateEnd(&st[i].z);
	}
	return why;
}

void
unpackfree(struct unpack *u)
{
	int i;

	for (i = 0; i < CODINGS; i++) {
		free(u->out[i]);
		u->out[i] = NULL;
	}
}
