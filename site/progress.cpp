#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "progress.h"

static const char clear[] = "\r\033[K";

/* Interrupted: the line is left clean, and the signal does what it does. */
static void
stopped(int sig)
{
	(void)!write(2, clear, sizeof clear - 1);
	signal(sig, SIG_DFL);
	raise(sig);
}

int
progressing(void)
{
	static const int sigs[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT };
	struct sigaction sa;
	unsigned i;

	if (!isatty(2))
		return 0;
	memset(&sa, 0, sizeof sa);
	sa.sa_handler = stopped;
	for (i = 0; i < sizeof sigs / sizeof *sigs; i++)
		sigaction(sigs[i], &sa, NULL);
	return 1;
}

void
progressshow(struct progress *p)
{
	long long bytes = __atomic_load_n(&p->bytes, __ATOMIC_RELAXED);
	long long pages = __atomic_load_n(&p->pages, __ATOMIC_RELAXED);

	if (p->total > 0)
		fprintf(stderr, "%stag_counter_site: %lld of %lld MiB read, %lld pages", clear,
		    bytes >> 20, p->total >> 20, pages);
	else
		fprintf(stderr, "%stag_counter_site: %lld MiB read, %lld pages", clear,
		    bytes >> 20, pages);
	p->shown = 1;
}

void
progressclear(struct progress *p)
{
	if (p->shown)
		fputs(clear, stderr);
	p->shown = 0;
}
