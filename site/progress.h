/* How far a run is, on a terminal: one line for the whole run, some ten
 * times a second, on standard error. */
#ifndef PROGRESS_H
#define PROGRESS_H

struct progress {
	long long bytes;	/* read, of every input (added to atomically) */
	long long total;	/* to read, when known */
	long long pages;	/* counted */
	int shown;		/* a line is up */
};

/* Is there a terminal to show it on? Then clear the line on a signal. */
int progressing(void);
void progressshow(struct progress *p);
/* Make the line clean, for a message or the end. */
void progressclear(struct progress *p);

#endif
