/*
 * A tally of names: each distinct name once, with its count and the pages
 * it was met in, in the order the names were first met. No capacity but
 * memory: names of any length, any number of them, 64-bit counts.
 */
#ifndef TALLY_H
#define TALLY_H

#include <stddef.h>
#include <stdint.h>

#include "say.h"

/* The bytes that may be read past a name's end (a word at a time). */
enum { SLACK = 64 };

struct entry {
	uint64_t count;
	uint64_t pages;		/* pages (or segments of pages) that hold it */
	uint64_t lastpage;	/* the last of them, to count each once */
	uint64_t head;		/* its first eight bytes, zero past its end */
	size_t name;		/* where it is in the tally's names */
	size_t len;
	uint8_t first, last;	/* met in the first, the last segment */
};

struct tally {
	struct entry *e;	/* in the order first met */
	size_t n, room;
	uint64_t *slot;		/* hash << 32 | entry + 1; 0 is free */
	size_t mask;
	char *names;
	size_t used, size;
};

/* The entry of the name p[0, len), added with a count of 0 if new. SLACK
 * bytes past p must be readable. */
struct entry *tallyof(struct tally *t, const char *p, size_t len);
/* The entry's name. */
static inline const char *
nameof(const struct tally *t, const struct entry *e)
{
	return t->names + e->name;
}
/* Every name of from into to, after to's own: counts and pages added. */
void tallyadd(struct tally *to, const struct tally *from);
/* Empty again, its memory kept for the next use, but what grew large. */
void tallyclear(struct tally *t);
void tallyfree(struct tally *t);

#endif
