/* How far a run is, on a terminal: one line for the whole run, some ten
 * times a second, on standard error. */
#ifndef PROGRESS_H
#define PROGRESS_H

#include <pthread.h>
#include <time.h>

struct progress {
	long long bytes;	/* read, of every input (added to atomically) */
	long long decoded;	/* they gave, decompressed (atomically) */
	long long records;	/* of crawls, read (atomically) */
	long long total;	/* to read, when known */
	long long pages;	/* counted */
	long inputs;		/* in all */
	long done;		/* added up */
	long kept;		/* of them, kept from a run before */
	struct timespec start;
	int shown;		/* a line is up */
	char note[96];		/* a URL waiting to be tried again */
	const void *noter;	/* whose note it is */
	pthread_mutex_t lock;	/* held to show the line, to change the note,
				 * and to write to standard error */
};

/* No line, even on a terminal (-q). */
void progressoff(void);
/* Is there a terminal to show it on? Then clear the line on a signal,
 * and time the run from now. */
int progressing(struct progress *p);
void progressshow(struct progress *p);
/* Make the line clean, for a message or the end. */
void progressclear(struct progress *p);
/* What who waits for, on the line; NULL: no more (if the note is its). */
void progressnote(struct progress *p, const void *who, const char *note);

#endif
