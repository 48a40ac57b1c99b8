/*
 * Where a tag name begins and ends: after a "<", up to the first ">",
 * space, "/" or line feed, or the NUL that ends the text. The program and
 * tag_counter_site both take names by this rule; the companion reads a
 * tab, NUL or Ctrl-Z in a page as a space, and, as text mode does, drops
 * a carriage return that stands just before the line feed ending a name.
 */
#ifndef NAME_H
#define NAME_H

#include "word.h"

/* All are below 64, so one mask tells them. */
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

#endif
