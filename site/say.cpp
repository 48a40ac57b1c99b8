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
	fprintf(sy->out, "tag_counter_site: %s: ", sy->file);
	va_start(ap, where);
	vfprintf(sy->out, where, ap);
	va_end(ap);
	fprintf(sy->out, "%s\n", kind);
}

void
sayerror(struct say *sy, int err)
{
	char buf[128];

	/* strerror() may share its buffer between threads. */
	sy->status = sy->failed = 1;
	fprintf(sy->out, "tag_counter_site: %s: %s\n", sy->file, strerror_r(err, buf, sizeof buf));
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
		if (sy->counts[i] > SHOWN)
			fprintf(sy->out, "tag_counter_site: %s: %ld more: %s\n",
			    sy->file, sy->counts[i] - SHOWN, sy->kinds[i]);
	sy->nkinds = 0;
}

void
fatal(const char *what, const char *why)
{
	/* One line, written at once (stderr is unbuffered): other threads
	 * may be failing too. */
	char line[1024];

	snprintf(line, sizeof line, "tag_counter_site: %s: %s\n", what, why);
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
