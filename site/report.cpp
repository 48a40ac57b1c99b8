#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "report.h"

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

/* A count at *p, up to 19 digits: its value, *p past it; -1 if none. */
static long long
number(const char **p)
{
	long long n = 0;
	int k;

	for (k = 0; **p >= '0' && **p <= '9' && k < 19; (*p)++, k++)
		n = n * 10 + (**p - '0');
	return k == 0 ? -1 : n;
}

/* One line of a report, ended where its line feed was: its name, count
 * and pages (0 if not given) into t, or -1. */
static int
reportline(char *line, size_t n, struct tally *t)
{
	const char *sp, *p, *end;
	long long count, pages = 0;
	struct entry *e;

	if (n > 0 && line[n - 1] == '\r')
		n--;
	end = line + n;
	sp = (const char *)memchr(line, ' ', n);
	if (sp == NULL || sp == line || end - sp < 8 || memcmp(sp, " found: ", 8) != 0)
		return -1;
	p = sp + 8;
	if ((count = number(&p)) < 0)
		return -1;
	if (p != end) {
		if (end - p < 4 || memcmp(p, " in ", 4) != 0)
			return -1;
		p += 4;
		if ((pages = number(&p)) < 0 || end - p != 6 || memcmp(p, " pages", 6) != 0)
			return -1;
	}
	e = tallyof(t, line, sp - line);
	e->count += count;
	e->pages += pages;
	return 0;
}

long
readreports(FILE *f, struct tally *t)
{
	char *line = NULL;
	size_t size = 0;
	ssize_t n;
	long at = 0;

	while ((n = getline(&line, &size, f)) > 0) {
		at++;
		if (line[n - 1] == '\n')
			n--;
		/* A word's read past the name, which getline's room may lack. */
		if (size < (size_t)n + SLACK) {
			size = n + SLACK;
			line = (char *)realloc(line, size);
		}
		if (line == NULL || reportline(line, n, t) != 0) {
			free(line);
			return at;
		}
	}
	free(line);
	return 0;
}
