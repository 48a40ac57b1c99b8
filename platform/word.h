/*
 * Many bytes at a time: which bytes of a block equal a character, as a
 * mask with bit k for the block's byte k in memory order, whatever the
 * byte order. Blocks are read and written unaligned: any address will do.
 * SSE2 takes sixteen bytes at once; elsewhere a word of eight, each of
 * whose bytes is tested on its own (no carry crosses from one to the next).
 */
#ifndef WORD_H
#define WORD_H

#include <stdint.h>
#include <string.h>

#ifdef __SSE2__
#include <emmintrin.h>

#define BLOCK 16
typedef __m128i block;

static inline block load(const char *p) { return _mm_loadu_si128((const __m128i *)p); }
static inline void store(char *p, block b) { _mm_storeu_si128((__m128i *)p, b); }
static inline block both(block a, block b) { return _mm_and_si128(a, b); }
static inline block either(block a, block b) { return _mm_or_si128(a, b); }

/* 0xff for each byte of b that is c, 0 for the others. */
static inline block
equal(block b, char c)
{
	return _mm_cmpeq_epi8(b, _mm_set1_epi8(c));
}

/* The mask of the bytes that equal() marked. */
static inline unsigned
bits(block m)
{
	return _mm_movemask_epi8(m);
}
#else
#define BLOCK 8
typedef uint64_t block;

static inline block load(const char *p) { block b; memcpy(&b, p, sizeof b); return b; }
static inline void store(char *p, block b) { memcpy(p, &b, sizeof b); }
static inline block both(block a, block b) { return a & b; }
static inline block either(block a, block b) { return a | b; }

/* The high bit of each byte of b that is c: of each zero byte of b ^ c. */
static inline block
equal(block b, char c)
{
	const block ones = 0x0101010101010101ull, highs = ones << 7;
	block x = b ^ (unsigned char)c * ones;

	return ~(((x & ~highs) + ~highs) | x) & highs;
}

/* The high bits gathered into the top byte in memory order: no two bits
 * of the product fall on the same place. */
static inline unsigned
bits(block m)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	return (m >> 7) * 0x8040201008040201ull >> 56;
#else
	return (m >> 7) * 0x0102040810204080ull >> 56;
#endif
}
#endif

/* The first byte in a mask that is not 0. */
static inline int
first(unsigned m)
{
	return __builtin_ctz(m);
}

/* The index of the first c in text[i, len), or len. Most are a block or
 * two on: a block at a time, then memchr for a long gap. */
static inline int
find(const char *text, int i, int len, char c)
{
	const char *at;
	unsigned m;
	int n;

	for (n = 0; n < 2 && i + BLOCK <= len; n++, i += BLOCK)
		if ((m = bits(equal(load(text + i), c))) != 0)
			return i + first(m);
	at = (const char *)memchr(text + i, c, len - i);
	return at == NULL ? len : at - text;
}

/* The block at p with its bytes from the n-th (0 to BLOCK) on made zero. */
static inline block
cut(const char *p, int n)
{
	static const unsigned char ramp[2 * BLOCK] = {
		0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
#if BLOCK == 16
		0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
#endif
	};

	return both(load(p), load((const char *)ramp + BLOCK - n));
}

#endif
