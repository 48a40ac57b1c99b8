#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "cut.h"
#include "gzip.h"
#include "source.h"

enum {
	READ_SIZE = 1 << 20,	/* read a little at a time: in the cache still */
	MARKS = 1 << 16,	/* members held in the window at once, at most */
	HEAD = 16,
};

char win[WINDOW];
int wlo, whi;
int gzipped;
long long bytesread, bytestotal;

static int fd;
static long long wbase;		/* where win[0] is in what is read */

/* Where each gzip member held begins: in the window, and in the file. */
static int markpos[MARKS];
static long long markoff[MARKS];
static int marks;

void
sourceopen(int f)
{
	char head[HEAD];
	int n = 0, k;

	fd = f;
	wlo = whi = marks = 0;
	wbase = 0;
	/* Enough to tell gzip. */
	while (n < 3 && (k = readsome(fd, head + n, HEAD - n)) > 0)
		n += k;
	if ((gzipped = isgzip(head, n)))
		gzipopen(fd, head, n);
	else
		memcpy(win, head, n), whi = n;
}

/* Let what the reader has taken go. */
static void
compact(void)
{
	int i, j;

	memmove(win, win + wlo, whi - wlo);
	for (i = j = 0; i < marks; i++)
		if (markpos[i] >= wlo) {
			markpos[j] = markpos[i] - wlo;
			markoff[j++] = markoff[i];
		}
	marks = j;
	wbase += wlo;
	whi -= wlo;
	wlo = 0;
}

int
sourcefill(void)
{
	int n;

	if (wlo > 0 && (WINDOW - whi < WINDOW / 2 || marks > MARKS - BATCH_MARKS))
		compact();
	if (whi == WINDOW || marks > MARKS - BATCH_MARKS)
		return FULL;
	if (gzipped) {
		n = gzipfill(win + whi, WINDOW - whi);
		progress(0);
	} else {
		n = sourceread(win + whi, WINDOW - whi < READ_SIZE ? WINDOW - whi : READ_SIZE);
	}
	if (n > 0)
		whi += n;
	return n;
}

int
readsome(int f, char *p, int n)
{
	while ((n = read(f, p, n)) < 0 && errno == EINTR)
		;
	if (n > 0)
		__atomic_add_fetch(&bytesread, n, __ATOMIC_RELAXED);
	return n;
}

int
sourceread(char *p, int n)
{
	n = readsome(fd, p, n);
	progress(0);
	return n;
}

void
sourcemark(int at, long long off)
{
	markpos[marks] = whi + at;
	markoff[marks++] = off;
}

const char *
offsetat(long long off)
{
	static char s[48];

	snprintf(s, sizeof s, "offset %lld: ", off);
	return s;
}

const char *
sourcewhere(int pos)
{
	static char s[48];
	int i;

	if (!gzipped)
		return offsetat(wbase + pos);
	for (i = marks - 1; i >= 0 && markpos[i] > pos; i--)
		;
	if (i >= 0 && markpos[i] == pos)
		return offsetat(markoff[i]);
	snprintf(s, sizeof s, "decompressed offset %lld: ", wbase + pos);
	return s;
}

static int tty = -1;

void
quiet(void)
{
	tty = 0;
}

void
progress(int last)
{
	static struct timespec then;
	struct timespec now;

	if (tty < 0)
		tty = isatty(2);
	if (!tty)
		return;
	clock_gettime(CLOCK_MONOTONIC, &now);
	if (!last && (now.tv_sec - then.tv_sec) * 1000 + (now.tv_nsec - then.tv_nsec) / 1000000 < 100)
		return;
	then = now;
	if (last)
		fputs("\r\033[K", stderr);
	else if (bytestotal > 0)
		fprintf(stderr, "\r\033[Ktag_counter_site: %lld of %lld MB read, %ld pages",
		    __atomic_load_n(&bytesread, __ATOMIC_RELAXED) >> 20, bytestotal >> 20, pagecount());
	else
		fprintf(stderr, "\r\033[Ktag_counter_site: %lld MB read, %ld pages",
		    __atomic_load_n(&bytesread, __ATOMIC_RELAXED) >> 20, pagecount());
}
