/*
 * Each input's report, and what was said of it, kept in a folder as soon
 * as the input is counted, so that a run that is stopped, however, can be
 * taken up again without counting again what it had done. Each run
 * appends to a journal of its own there; every run reads them all.
 */
#ifndef RESULTS_H
#define RESULTS_H

#include <pthread.h>
#include <stddef.h>
#include <stdio.h>

struct tally;

/* The status of an input left out, none of it counted. */
enum { RESULT_FAILED = 2 };

/* Reports kept: each appended whole, in one write, to this run's
 * journal, with its length and CRC-32, so that a run killed at any moment
 * loses only the input in hand (an entry torn is not taken, and its input
 * is counted again); and put on the disk a batch at a time, not each with
 * a wait of its own. */
struct kept {
	const char *dir;
	int fd;			/* of dir */
	int journal;		/* this run's, -1 until it keeps */
	int named;		/* the journal's name is on the disk */
	long n;			/* kept since the disk was last synced */
	double since;		/* when the first of them was */
	pthread_mutex_t lock;
};

/* Make the folder, if it is not there. */
void resultsmake(const char *dir);
/* The reports in dir were made as how says (the options that change what
 * an input's report holds): 0, also when dir had no such note and now has
 * how's; else 1, and what dir's reports were made with in was[size]. */
int resultsmadeas(const char *dir, const char *how, char *was, size_t size);
/* Make the folder, and begin keeping in it. */
void resultsbegin(struct kept *k, const char *dir);
/* Put on the disk what is kept: all of it, or (old) if the first of it
 * was kept a while ago, or there is much. */
void resultsflush(struct kept *k, int old);
/* What an input is made from, as a result records it: a file's size and
 * time of change, taken before it is read (into made[size]); "" if it is
 * no file. */
void resultsmade(const char *input, char *made, size_t size);
/* The kept result of input, if there is one and the input is as it was
 * made from: 1, its names added to t, what was said of it in *said
 * (malloc'd), and its status; else 0. Only a regular file, of a bounded
 * size, is read. */
int resultsfind(const char *dir, const char *input, struct tally *t, char **said,
    size_t *saidlen, int *status);
/* The newest report kept of every input in dir (whatever the input is
 * now), added to t: NULL, or what is wrong with one that cannot be read. */
const char *resultssum(const char *dir, struct tally *t, int pages);
/* Of the URLs among paths[0, n) whose results are kept, ask at once
 * whether each is as it was (HEAD requests, some at a time), as
 * resultsfind() would ask of each in turn. */
void resultsahead(const char *dir, char *const *paths, long n);
/* Is a result of input kept (as far as the journals' index tells)? */
int resultshas(const char *dir, const char *input);
/* Keep input's result, made from made; no report can be had if it
 * cannot be. */
void resultskeep(struct kept *k, const char *input, const char *made, const struct tally *t,
    const char *said, size_t saidlen, int status);

/* Write input's result to f, in the form it is kept in. */
void resultwrite(FILE *f, const char *input, const char *made, const struct tally *t,
    const char *said, size_t saidlen, int status);
/* Keep every result in f, one after another as resultwrite() gives them
 * (one of status RESULT_FAILED apart, not as a result): 0, or -1 if f
 * holds anything else (those before it are kept). */
int resultsstore(struct kept *k, FILE *f);

/* What was said of input, kept by resultsstore() as it was left out: 1,
 * and it in *said (malloc'd); else 0. */
int resultsfailed(const char *dir, const char *input, char **said, size_t *saidlen);

#endif
