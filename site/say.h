/* What tag_counter_site says of what it leaves out, on standard error:
 * the first few messages of each kind from a file, then a count of the
 * rest, so that one bad file cannot flood the terminal. */
#ifndef SAY_H
#define SAY_H

extern int status;	/* 1 once anything was left out */

/* Messages from now on are of the file named name. */
void sayfile(const char *name);
/* Would a message of this kind be shown? (Where it costs to say where.) */
int saying(const char *kind);
/* "tag_counter_site: FILE: " where (a printf format) and kind, counted
 * by kind, a string of static storage. */
void say(const char *kind, const char *where, ...)
	__attribute__((format(printf, 2, 3)));
/* The counts of the messages held back from the file. */
void saidfile(void);

#endif
