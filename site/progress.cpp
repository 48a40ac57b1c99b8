#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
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

/* Seconds since the start. */
static double
progresssecs(const struct progress *p)
{
	struct timespec now;

	clock_gettime(CLOCK_MONOTONIC, &now);
	return now.tv_sec - p->start.tv_sec + (now.tv_nsec - p->start.tv_nsec) / 1e9;
}

/* "H:MM:SS" or "M:SS" of s seconds, into to[n]. */
static void
hms(char *to, size_t n, double s)
{
	long t = s < 0 ? 0 : s > 1e8 ? 100000000L : (long)(s + 0.5);

	if (t >= 3600)
		snprintf(to, n, "%ld:%02ld:%02ld", t / 3600, t / 60 % 60, t % 60);
	else
		snprintf(to, n, "%ld:%02ld", t / 60, t % 60);
}

void
progressshow(struct progress *p)
{
	long long bytes = __atomic_load_n(&p->bytes, __ATOMIC_RELAXED);
	long long pages = __atomic_load_n(&p->pages, __ATOMIC_RELAXED);
	double mib = bytes / 1048576.0, secs = progresssecs(p), rate;
	char wait[sizeof p->note + 2] = "", inputs[64] = "", total[32] = "", eta[24], left[40] = "";
	char line[384];
	struct winsize ws;

	rate = secs > 0.001 ? mib / secs : 0.0;
	if (p->inputs > 1 && p->kept > 0)
		snprintf(inputs, sizeof inputs, " %ld of %ld inputs (%ld kept),", p->done,
		    p->inputs, p->kept);
	else if (p->inputs > 1)
		snprintf(inputs, sizeof inputs, " %ld of %ld inputs,", p->done, p->inputs);
	if (p->total > 0)
		snprintf(total, sizeof total, " of %.1f", p->total / 1048576.0);
	/* The time left, from the rate so far: once there is one. */
	if (p->total > 0 && bytes > 0 && secs >= 1 && bytes < p->total) {
		hms(eta, sizeof eta, (p->total - bytes) / (bytes / secs));
		snprintf(left, sizeof left, ", %s left", eta);
	}
	/* A wait first: it is what a narrow terminal must still show. */
	if (p->note[0] != '\0')
		snprintf(wait, sizeof wait, " %s;", p->note);
	snprintf(line, sizeof line, "%stag_counter_site:%s%s %.1f%s MiB read, %lld page%s, %.1f MiB/s%s",
	    clear, wait, inputs, mib, total, pages, pages == 1 ? "" : "s", rate, left);
	/* A line that wraps could not be drawn over: cut to the terminal. */
	if (ioctl(2, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1 &&
	    strlen(line) > sizeof clear - 1 + ws.ws_col - 1)
		line[sizeof clear - 1 + ws.ws_col - 1] = '\0';
	/* At once: stderr is not buffered, and a line in pieces flickers. */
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

void
progressnote(struct progress *p, const void *who, const char *note)
{
	pthread_mutex_lock(&p->lock);
	if (note != NULL) {
		snprintf(p->note, sizeof p->note, "%s", note);
		p->noter = who;
	} else if (p->noter == who) {
		p->note[0] = '\0';
		p->noter = NULL;
	}
	pthread_mutex_unlock(&p->lock);
}
