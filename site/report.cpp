#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "json.h"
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
report(const struct tally *t, int pages, int form, FILE *out)
{
	const struct entry *e;
	size_t i;

	if (form == REPORT_TSV)
		fputs(pages ? "name\tcount\tpages\n" : "name\tcount\n", out);
	for (i = 0; i < t->n; i++) {
		e = &t->e[i];
		if (form == REPORT_JSON) {
			fputs("{\"name\":", out);
			jsonname(nameof(t, e), e->len, out);
			fprintf(out, ",\"count\":%llu", (unsigned long long)e->count);
			if (pages)
				fprintf(out, ",\"pages\":%llu", (unsigned long long)e->pages);
			fputs("}\n", out);
		} else if (form == REPORT_TSV) {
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

enum { NOPAGES = -3 };

/* The name and counts into t: 0; NOPAGES when a name met is in no page,
 * as in a report without pages; or -2 past 64 bits. */
static int
added(struct tally *t, const char *name, size_t len, uint64_t count, uint64_t pages)
{
	struct entry *e = tallyof(t, name, len);

	if (add(&e->count, count) != 0 || add(&e->pages, pages) != 0)
		return -2;
	return count > 0 && pages == 0 ? NOPAGES : 0;
}

/* A line of the program's form, "NAME found: COUNT[ in PAGES pages]":
 * as reportline(). */
static int
plainline(char *line, size_t n, struct tally *t)
{
	const char *sp, *p, *end;
	uint64_t count, pages = 0;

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
	return added(t, line, sp - line, count, pages);
}

/* A line of TSV, "NAME\tCOUNT[\tPAGES]", its name unescaped in place; the
 * header passed over: as reportline(). */
static int
tsvline(char *line, size_t n, struct tally *t)
{
	const char *tab = (const char *)memchr(line, '\t', n), *p, *end = line + n;
	uint64_t count, pages = 0;
	size_t i, k;

	/* As a spreadsheet saves it: the last cell is a number. */
	if (n > 0 && line[n - 1] == '\r')
		end = line + --n;
	if ((n == 10 && memcmp(line, "name\tcount", 10) == 0) ||
	    (n == 16 && memcmp(line, "name\tcount\tpages", 16) == 0))
		return 0;
	if (tab == NULL || tab == line)
		return -1;
	p = tab + 1;
	if (number(&p, &count) != 0)
		return -1;
	if (p != end && (*p++ != '\t' || number(&p, &pages) != 0 || p != end))
		return -1;
	/* A CR is \r, a backslash \\; nothing else is escaped. */
	for (i = k = 0; line + i < tab; i++, k++) {
		if (line[i] == '\\') {
			if (line + i + 1 == tab || (line[i + 1] != 'r' && line[i + 1] != '\\'))
				return -1;
			line[k] = line[++i] == 'r' ? '\r' : '\\';
		} else {
			line[k] = line[i];
		}
	}
	return added(t, line, k, count, pages);
}

/* A line of JSON Lines: as reportline(). */
static int
jsonlineof(const char *line, size_t n, struct tally *t)
{
	uint64_t count, pages;
	size_t len;
	char *name;
	int r;

	if (jsonline(line, n, &name, &len, &count, &pages) != 0)
		return -1;
	r = added(t, name, len, count, pages);
	free(name);
	return r;
}

/* One line of a report, ended where its line feed was, in any of the
 * forms: its name, count and pages (0 if not given) into t; -1 if it is
 * none, -2 if a sum would pass what 64 bits hold. A name holds no tab:
 * a line with one is TSV. */
static int
reportline(char *line, size_t n, struct tally *t)
{
	size_t i;
	int r;

	for (i = 0; i < n && (line[i] == ' ' || line[i] == '\t'); i++)
		;
	if (i < n && line[i] == '{' && (r = jsonlineof(line, n, t)) != -1)
		return r;
	if (memchr(line, '\t', n) != NULL)
		return tsvline(line, n, t);
	return plainline(line, n, t);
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
readreports(FILE *f, struct tally *t, int pages, const char **why)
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
		if ((r = reportline(line, n, t)) != 0 && (r != NOPAGES || pages)) {
			*why = r == -1 ? "not a line of a report" : r == NOPAGES ?
			    "no pages in this line, which --pages needs" : "a total past 2^64 - 1";
			free(line);
			return at;
		}
	}
	free(line);
	return 0;
}
