#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "progress.h"

static const char clear[] = "\r\033[K";
static int off;

/* Interrupted: the line is left clean, and the signal does what it does. */
static void
stopped(int sig)
{
	(void)!write(2, clear, sizeof clear - 1);
	signal(sig, SIG_DFL);
	raise(sig);
}

void
progressoff(void)
{
	off = 1;
}

int
progressing(struct progress *p)
{
	static const int sigs[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT };
	struct sigaction sa, was;
	unsigned i;

	if (off || !isatty(2))
		return 0;
	memset(&sa, 0, sizeof sa);
	sa.sa_handler = stopped;
	/* One ignored (a job in the background) stays so. */
	for (i = 0; i < sizeof sigs / sizeof *sigs; i++)
		if (sigaction(sigs[i], NULL, &was) == 0 && was.sa_handler != SIG_IGN)
			sigaction(sigs[i], &sa, NULL);
	clock_gettime(CLOCK_MONOTONIC, &p->start);
	return 1;
}

void
progressshow(struct progress *p)
{
	long long bytes = __atomic_load_n(&p->bytes, __ATOMIC_RELAXED);
	long long pages = __atomic_load_n(&p->pages, __ATOMIC_RELAXED);
	struct timespec now;
	double mib = bytes / 1048576.0, secs;
	char total[64] = "", line[256];

	clock_gettime(CLOCK_MONOTONIC, &now);
	secs = now.tv_sec - p->start.tv_sec + (now.tv_nsec - p->start.tv_nsec) / 1e9;
	if (p->total > 0)
		snprintf(total, sizeof total, " of %.1f", p->total / 1048576.0);
	/* At once: stderr is not buffered, and a line in pieces flickers. */
	snprintf(line, sizeof line, "%stag_counter_site: %.1f%s MiB read, %lld pages, %.1f MiB/s",
	    clear, mib, total, pages, secs > 0.001 ? mib / secs : 0.0);
	fputs(line, stderr);
	p->shown = 1;
}

void
progressclear(struct progress *p)
{
	if (p->shown)
		fputs(clear, stderr);
	p->shown = 0;
}
