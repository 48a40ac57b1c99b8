#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "report.h"
#include "say.h"

/* A name in a TSV cell: a CR or a backslash escaped; a name holds no tab
 * or line feed. */
static void
cell(const char *p, size_t n, FILE *out)
{
	size_t i, from = 0;

	for (i = 0; i < n; i++) {
		if (p[i] != '\r' && p[i] != '\\')
			continue;
		fwrite(p + from, 1, i - from, out);
		fputs(p[i] == '\r' ? "\\r" : "\\\\", out);
		from = i + 1;
	}
	fwrite(p + from, 1, n - from, out);
}

int
report(const struct tally *t, int pages, int tsv, FILE *out)
{
	const struct entry *e;
	size_t i;

	if (tsv)
		fputs(pages ? "name\tcount\tpages\n" : "name\tcount\n", out);
	for (i = 0; i < t->n; i++) {
		e = &t->e[i];
		if (tsv) {
			cell(nameof(t, e), e->len, out);
			fprintf(out, "\t%llu", (unsigned long long)e->count);
			if (pages)
				fprintf(out, "\t%llu", (unsigned long long)e->pages);
			putc('\n', out);
		} else {
			fwrite(nameof(t, e), 1, e->len, out);
			fprintf(out, " found: %llu", (unsigned long long)e->count);
			if (pages)
				fprintf(out, " in %llu pages", (unsigned long long)e->pages);
			fputs("\r\n", out);
		}
	}
	if (fflush(out) != 0 || ferror(out)) {
		if (errno == 0)
			errno = EIO;
		return -1;
	}
	return 0;
}

/* A count at *p into *n, *p past it: 0, or -1 if there is none or it
 * does not fit 64 bits. */
static int
number(const char **p, uint64_t *n)
{
	uint64_t d;
	int k;

	for (*n = 0, k = 0; **p >= '0' && **p <= '9'; (*p)++, k++) {
		d = **p - '0';
		if (*n > (UINT64_MAX - d) / 10)
			return -1;
		*n = *n * 10 + d;
	}
	return k == 0 ? -1 : 0;
}

/* *to += n: 0, or -1 past 64 bits. */
static int
add(uint64_t *to, uint64_t n)
{
	if (*to > UINT64_MAX - n)
		return -1;
	*to += n;
	return 0;
}

/* One line of a report, ended where its line feed was: its name, count
 * and pages (0 if not given) into t; -1 if it is none, -2 if a sum would
 * pass what 64 bits hold. */
static int
reportline(char *line, size_t n, struct tally *t)
{
	const char *sp, *p, *end;
	uint64_t count, pages = 0;
	struct entry *e;

	if (n > 0 && line[n - 1] == '\r')
		n--;
	end = line + n;
	sp = (const char *)memchr(line, ' ', n);
	if (sp == NULL || sp == line || end - sp < 8 || memcmp(sp, " found: ", 8) != 0)
		return -1;
	p = sp + 8;
	if (number(&p, &count) != 0)
		return -1;
	if (p != end) {
		if (end - p < 4 || memcmp(p, " in ", 4) != 0)
			return -1;
		p += 4;
		if (number(&p, &pages) != 0 || end - p != 6 || memcmp(p, " pages", 6) != 0)
			return -1;
	}
	e = tallyof(t, line, sp - line);
	return add(&e->count, count) != 0 || add(&e->pages, pages) != 0 ? -2 : 0;
}

/* The next line of f, its line feed kept, into *line (its room *size,
 * SLACK bytes more): its length; 0 at the end; LONGLINE for one longer
 * than a report's line may be, NOROOM for one memory cannot hold. */
enum { LINE_MOST = (1 << 30) + 64, LONGLINE = -1, NOROOM = -2 };

static long
lineof(FILE *f, char **line, size_t *size)
{
	size_t n = 0, want;
	char *p;
	int c;

	while ((c = getc_unlocked(f)) != EOF) {
		if (n + 1 + SLACK > *size) {
			if (n >= LINE_MOST)
				return LONGLINE;
			want = *size ? 2 * *size : 4096;
			if ((p = (char *)realloc(*line, want)) == NULL)
				return NOROOM;
			*line = p;
			*size = want;
		}
		(*line)[n++] = (char)c;
		if (c == '\n')
			break;
	}
	return n;
}

long
readreports(FILE *f, struct tally *t, const char **why)
{
	char *line = NULL;
	size_t size = 0;
	long n, at = 0;
	int r;

	/* A line that cannot be had is no end of the reports: never a
	 * total of part of them. */
	while ((n = lineof(f, &line, &size)) != 0) {
		at++;
		if (n < 0) {
			*why = n == LONGLINE ? "a line longer than 1 GiB" : "a line too long for memory";
			free(line);
			return at;
		}
		if (line[n - 1] == '\n')
			n--;
		if ((r = reportline(line, n, t)) != 0) {
			*why = r == -1 ? "not a line of a report" : "a total past 2^64 - 1";
			free(line);
			return at;
		}
	}
	free(line);
	return 0;
}
