/* Text-mode standard input and output for systems whose streams have none. */
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "textio.h"
#include "word.h"

enum { CR = '\r', LF = '\n', EOT = 0x1A };

/*
 * Input is read straight into the caller's buffer and translated there.
 * A CR that ends a read is held back until the next byte shows whether it
 * is half of a CR LF pair; ended: the end of input, or Ctrl-Z, was seen.
 */
static char held;
static int isheld, ended;

static int
rawread(char *buf, int n)
{
	ssize_t r;

	if (ended)
		return 0;
	do
		r = read(0, buf, n);
	while (r < 0 && errno == EINTR);
	if (r == 0)
		ended = 1;
	return (int)r;
}

/*
 * Translate buf[0..len) in place; return the bytes that are ready. Text
 * moves a run at a time, from one CR to the next: a CR LF page costs little
 * more than an LF one.
 */
static int
translate(char *buf, int len)
{
	char *end = buf + len, *eot, *out, *p, *from, *next;

	if ((eot = (char *)memchr(buf, EOT, len)) != NULL) {
		ended = 1;
		end = eot;
	}
	if ((p = (char *)memchr(buf, CR, end - buf)) == NULL)
		return end - buf;
	for (out = p; p < end; p = next) {
		if (p + 1 == end && !ended) {
			/* The next read tells whether it is half of CR LF. */
			held = CR;
			isheld = 1;
			break;
		}
		from = p + 1 < end && p[1] == LF ? p + 1 : p;
		if ((next = (char *)memchr(p + 1, CR, end - p - 1)) == NULL)
			next = end;
		memmove(out, from, next - from);
		out += next - from;
	}
	return out - buf;
}

int
textread(char *buf, int n)
{
	int len, r;

	do {
		len = 0;
		if (isheld) {
			buf[len++] = held;
			isheld = 0;
		}
		if (len == 1 && n == 1 && buf[0] == CR) {
			/* No room to read behind it: look at one byte alone. */
			if ((r = rawread(&held, 1)) < 0)
				return -1;
			if (r == 1 && held == LF)
				buf[0] = LF;
			else
				isheld = r;
			return 1;
		}
		if (len == 0 || buf[0] == CR) {
			if ((r = rawread(buf + len, n - len)) < 0)
				return -1;
			len += r;
		}
		len = translate(buf, len);
	} while (len == 0 && isheld);
	return len;
}

static int
rawwrite(const char *buf, int n)
{
	ssize_t w;

	while (n > 0) {
		w = write(1, buf, n);
		if (w < 0 && errno == EINTR)
			continue;
		if (w < 0)
			return -1;
		buf += w;
		n -= w;
	}
	return 0;
}

/* Lines go out a block at a time, up to each line feed. */
int
textwrite(const char *buf, int n)
{
	enum { FULL = 4096 };
	char out[FULL + BLOCK];	/* room for a block and a CR LF past FULL - 2 */
	block b;
	unsigned m;
	int len = 0, i = 0, k;

	while (i < n) {
		if (len > FULL - 2) {
			if (rawwrite(out, len) < 0)
				return -1;
			len = 0;
		}
		if (i + BLOCK > n) {
			if (buf[i] == LF)
				out[len++] = CR;
			out[len++] = buf[i++];
			continue;
		}
		b = load(buf + i);
		store(out + len, b);
		m = bits(equal(b, LF));
		k = m != 0 ? first(m) : BLOCK;
		len += k;
		i += k;
		if (m != 0) {
			out[len++] = CR;
			out[len++] = LF;
			i++;
		}
	}
	if (len > 0 && rawwrite(out, len) < 0)
		return -1;
	return n;
}
