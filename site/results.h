/*
 * Each input's report, and what was said of it, kept in a folder of its
 * own file as soon as the input is counted (written whole, then renamed
 * into place), so that a run that is stopped, however, can be taken up
 * again without counting again what it had done.
 */
#ifndef RESULTS_H
#define RESULTS_H

#include <stddef.h>
#include <stdio.h>

struct tally;

/* The status of an input left out, none of it counted. */
enum { RESULT_FAILED = 2 };

/* Make the folder, if it is not there. */
void resultsmake(const char *dir);
/* The kept result of input, if there is one: 1, its names added to t,
 * what was said of it in *said (malloc'd), and its status; else 0. */
int resultsfind(const char *dir, const char *input, struct tally *t, char **said,
    size_t *saidlen, int *status);
/* Is a result of input kept (as far as its file's name tells)? */
int resultshas(const char *dir, const char *input);
/* Keep input's result; no report can be had if it cannot be. */
void resultskeep(const char *dir, const char *input, const struct tally *t,
    const char *said, size_t saidlen, int status);

/* Write input's result to f, in the form it is kept in. */
void resultwrite(FILE *f, const char *input, const struct tally *t, const char *said,
    size_t saidlen, int status);
/* Keep every result in f, one after another as resultwrite() gives them
 * (one of status RESULT_FAILED apart, not as a result): 0, or -1 if f
 * holds anything else (those before it are kept). */
int resultsstore(const char *dir, FILE *f);

/* What was said of input, kept by resultsstore() as it was left out: 1,
 * and it in *said (malloc'd); else 0. */
int resultsfailed(const char *dir, const char *input, char **said, size_t *saidlen);

#endif
