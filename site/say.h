/* What tag_counter_site says of what it leaves out of a file: the first
 * few messages of each kind, then a count of the rest, so that one bad
 * file cannot flood the terminal. A file's lines go to a stream of its
 * own, so that files read at once do not mix theirs. */
#ifndef SAY_H
#define SAY_H

#include <stdio.h>

enum { SAY_KINDS = 32 };

struct say {
	const char *file;
	FILE *out;
	int status;		/* 1 once anything was left out */
	int failed;		/* it could not be read, or not whole */
	int nkinds;
	const char *kinds[SAY_KINDS];	/* by address: strings of static storage */
	long counts[SAY_KINDS];
};

/* The name s[0, n) to f as GNU tools put a name in a message: as it is
 * when every byte is a printable character of UTF-8; else in single
 * quotes, each control byte and each byte that is not UTF-8 as $'\n' or
 * $'\377', so that no name can write to the terminal or split a line. */
void quote(FILE *f, const char *s, size_t n);
/* The same, of a string, into buf[size] (cut short if it must be): buf. */
char *quoted(char *buf, size_t size, const char *s, size_t n);

/* "tag_counter_site: NAME: " (NAME quoted), then the rest as printf
 * puts it, a line to standard error, written at once. */
void sayname(const char *name, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

/* Messages of the file named file (kept, not copied), to out. */
void sayinit(struct say *sy, const char *file, FILE *out);
/* "tag_counter_site: FILE: " where (a printf format) and kind, counted
 * by kind. */
void say(struct say *sy, const char *kind, const char *where, ...)
	__attribute__((format(printf, 3, 4)));
/* "tag_counter_site: FILE: " the reason for errno err: the file could not
 * be read, or not to its end. */
void sayerror(struct say *sy, int err);
/* Forget what was said of the file: it is read again. */
void sayforget(struct say *sy);
/* The counts of the messages held back. */
void sayend(struct say *sy);
/* "tag_counter_site: WHAT: WHY" on standard error, and exit 1: no report
 * can be given. */
[[noreturn]] void fatal(const char *what, const char *why);
/* malloc and realloc, or no report at all. */
void *xrealloc(void *p, size_t n);

#endif
