/* The tag scanner: finds the tag names in a text and tallies them. */
#ifndef SCAN_H
#define SCAN_H

#include "capacity.h"
#include "word.h"

extern char tempArr[SCRATCH_ROWS][ROW_SIZE];	/* row n: the n-th name started */
extern int anotherVar;				/* names started so far */

/* ">", space, "/" and line feed end a name, and so does the NUL that ends
 * the text; all are below 64, so one mask tells them. The cutter of
 * tag_counter_site keeps to the same rule. */
static const unsigned long long ENDS = 1ull << '>' | 1ull << ' ' | 1ull << '/' |
	1ull << '\n' | 1ull << '\0';

static inline int
ends(char c)
{
	return (unsigned char)c < 64 && (ENDS >> (unsigned char)c & 1);
}

/* The terminators among the bytes of b, but the NUL, as a mask. */
static inline unsigned
terminators(block b)
{
	return bits(either(either(equal(b, '>'), equal(b, ' ')),
		either(equal(b, '/'), equal(b, '\n'))));
}

/* Tally in the tag table every name that follows a "<" in text. */
void finding(const char *text);

#endif
