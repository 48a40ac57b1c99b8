#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "say.h"

enum { SHOWN = 5 };

void
sayinit(struct say *sy, const char *file, FILE *out)
{
	memset(sy, 0, sizeof *sy);
	sy->file = file;
	sy->out = out;
}

/* The count of messages of this kind so far; past SAY_KINDS kinds, the
 * last one's. */
static long *
kindcount(struct say *sy, const char *kind)
{
	int i;

	for (i = 0; i < sy->nkinds; i++)
		if (sy->kinds[i] == kind)
			return &sy->counts[i];
	if (sy->nkinds == SAY_KINDS)
		return &sy->counts[SAY_KINDS - 1];
	sy->kinds[sy->nkinds] = kind;
	sy->counts[sy->nkinds] = 0;
	return &sy->counts[sy->nkinds++];
}

void
say(struct say *sy, const char *kind, const char *where, ...)
{
	va_list ap;

	sy->status = 1;
	if ((*kindcount(sy, kind))++ >= SHOWN)
		return;
	fputs("tag_counter_site: ", sy->out);
	quote(sy->out, sy->file, strlen(sy->file));
	fputs(": ", sy->out);
	va_start(ap, where);
	vfprintf(sy->out, where, ap);
	va_end(ap);
	fprintf(sy->out, "%s\n", kind);
}

void
sayname(const char *name, const char *fmt, ...)
{
	char *line = NULL;
	size_t n = 0;
	va_list ap;
	FILE *f;

	/* One write, as other threads may be saying theirs. */
	if ((f = open_memstream(&line, &n)) == NULL)
		fatal("memory", strerror(errno));
	fputs("tag_counter_site: ", f);
	quote(f, name, strlen(name));
	fputs(": ", f);
	va_start(ap, fmt);
	vfprintf(f, fmt, ap);
	va_end(ap);
	putc('\n', f);
	if (fclose(f) != 0)
		fatal("memory", strerror(errno));
	fwrite(line, 1, n, stderr);
	free(line);
}

void
sayerror(struct say *sy, int err)
{
	char buf[128];

	/* strerror() may share its buffer between threads. */
	sy->status = sy->failed = 1;
	fputs("tag_counter_site: ", sy->out);
	quote(sy->out, sy->file, strlen(sy->file));
	fprintf(sy->out, ": %s\n", strerror_r(err, buf, sizeof buf));
}

void
sayforget(struct say *sy)
{
	/* A stream of memory ends where it is sought to. */
	fseeko(sy->out, 0, SEEK_SET);
	sy->status = sy->failed = sy->nkinds = 0;
}

void
sayend(struct say *sy)
{
	int i;

	for (i = 0; i < sy->nkinds; i++)
		if (sy->counts[i] > SHOWN) {
			fputs("tag_counter_site: ", sy->out);
			quote(sy->out, sy->file, strlen(sy->file));
			fprintf(sy->out, ": %ld more: %s\n", sy->counts[i] - SHOWN, sy->kinds[i]);
		}
	sy->nkinds = 0;
}

void
fatal(const char *what, const char *why)
{
	/* One line, written at once (stderr is unbuffered): other threads
	 * may be failing too. */
	char line[1024], name[700];

	snprintf(line, sizeof line, "tag_counter_site: %s: %s\n",
	    quoted(name, sizeof name, what, strlen(what)), why);
	fputs(line, stderr);
	_exit(1);
}

void *
xrealloc(void *p, size_t n)
{
	if ((p = realloc(p, n)) == NULL && n > 0)
		fatal("memory", "out of memory");
	return p;
}

/* The length of the UTF-8 character at p[0, n) if it is one that is
 * printed as it is (no C0 or C1 control, no DEL); 0 if it is not. */
static size_t
printable(const unsigned char *p, size_t n)
{
	unsigned c = p[0], cp;
	size_t len, i;

	if (c < 0x80)
		return c >= ' ' && c != 0x7f;
	len = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? (c < 0xf0 ? 3 : 0) : c >= 0xc2 ? 2 : 0;
	if (len == 0 || len > n)
		return 0;
	cp = c & (0x7f >> len);
	for (i = 1; i < len; i++) {
		if ((p[i] & 0xc0) != 0x80)
			return 0;
		cp = cp << 6 | (p[i] & 0x3f);
	}
	/* Overlong, surrogate, past U+10FFFF, or a C1 control. */
	if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
	    (cp >= 0xd800 && cp <= 0xdfff) || cp < 0xa0)
		return 0;
	return len;
}

/* The escape of byte c within $'...'. */
static void
escaped(FILE *f, unsigned char c)
{
	static const char letters[] = "\aa\bb\ff\nn\rr\tt\vv";
	const char *l;

	for (l = letters; *l != '\0'; l += 2)
		if ((unsigned char)*l == c) {
			fprintf(f, "\\%c", l[1]);
			return;
		}
	fprintf(f, "\\%03o", c);
}

void
quote(FILE *f, const char *s, size_t n)
{
	const unsigned char *p = (const unsigned char *)s, *end = p + n;
	size_t k;
	int in;

	for (k = 0; k < n && printable(p + k, n - k) > 0; k += printable(p + k, n - k))
		;
	if (k == n) {
		fwrite(s, 1, n, f);
		return;
	}
	/* in: 1 within '...', 2 within $'...'. */
	putc('\'', f);
	for (in = 1; p < end; p += k) {
		if ((k = printable(p, end - p)) > 0) {
			if (in == 2)
				fputs("''", f);
			in = 1;
			if (*p == '\'')
				fputs("'\\''", f);
			else
				fwrite(p, 1, k, f);
			continue;
		}
		if (in == 1)
			fputs("'$'", f);
		in = 2;
		escaped(f, *p);
		k = 1;
	}
	putc('\'', f);
}

char *
quoted(char *buf, size_t size, const char *s, size_t n)
{
	FILE *f = fmemopen(buf, size, "w");

	if (f == NULL) {
		snprintf(buf, size, "?");
		return buf;
	}
	/* A stream of a buffer keeps a NUL after what fits. */
	setvbuf(f, NULL, _IONBF, 0);
	quote(f, s, n);
	fclose(f);
	buf[size - 1] = '\0';
	return buf;
}
