#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#include "say.h"

enum { SHOWN = 5, KINDS = 32, LINE = 8192 };

int status;

static const char *file;
static const char *kinds[KINDS];
static long counts[KINDS];
static int nkinds;

void
sayfile(const char *name)
{
	saidfile();
	file = name;
}

/* The count of messages of this kind so far, with room for one more. */
static long *
count(const char *kind)
{
	int i;

	for (i = 0; i < nkinds; i++)
		if (kinds[i] == kind)
			return &counts[i];
	if (nkinds == KINDS)
		return &counts[KINDS - 1];
	kinds[nkinds] = kind;
	counts[nkinds] = 0;
	return &counts[nkinds++];
}

int
saying(const char *kind)
{
	return *count(kind) < SHOWN;
}

void
say(const char *kind, const char *where, ...)
{
	va_list ap;

	static int tty = -1;
	char line[LINE];
	int n;

	status = 1;
	if ((*count(kind))++ >= SHOWN)
		return;
	if (tty < 0)
		tty = isatty(2);
	/* Over the progress shown, if any; in one write, as other cutters
	 * may be saying theirs. */
	n = snprintf(line, sizeof line, "%stag_counter_site: %s: ", tty ? "\r\033[K" : "", file);
	va_start(ap, where);
	if (n < LINE)
		n += vsnprintf(line + n, sizeof line - n, where, ap);
	va_end(ap);
	if (n < LINE)
		n += snprintf(line + n, sizeof line - n, "%s\n", kind);
	if (n >= LINE)
		line[LINE - 2] = '\n';
	fputs(line, stderr);
}

void
saidfile(void)
{
	int i;

	for (i = 0; i < nkinds; i++)
		if (counts[i] > SHOWN)
			fprintf(stderr, "tag_counter_site: %s: %ld more: %s\n",
			    file, counts[i] - SHOWN, kinds[i]);
	nkinds = 0;
}
