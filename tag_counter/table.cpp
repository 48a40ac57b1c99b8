#include <errno.h>
#include <stdint.h>
#include <string.h>

#include "bulk.h"
#include "die.h"
#include "table.h"
#include "textio.h"

char tags[TABLE_ROWS][ROW_SIZE];
static int array[TABLE_ROWS];	/* array[r]: the count of entry r */
int counter;
int variable;

#if TABLE_ROWS <= LINEAR_ROWS
/* Rows are zero past their names, so names compare as whole rows; the
 * first word of a row settles nearly every comparison. */
enum { WORD = ROW_SIZE < 8 ? ROW_SIZE : 8 };

int
checking(const char *name)
{
	char row[ROW_SIZE] = {0};
	uint64_t key = 0, word = 0;
	int i, r;

	if (name[0] == '\0')
		return -5;
	for (i = 0; name[i] != '\0'; i++) {
		if (i == ROW_SIZE - 1)
			return -1;	/* too long to be in the table */
		row[i] = name[i];
	}
	memcpy(&key, row, WORD);
	/* The hottest loop: a new name is compared with every row. */
#pragma GCC unroll 4
	for (r = 0; r < counter; r++) {
		memcpy(&word, tags[r], WORD);
		if (word == key && memcmp(tags[r] + WORD, row + WORD, ROW_SIZE - WORD) == 0)
			return r;
	}
	return -1;
}

static void
indexing(int)
{
}
#else
/* A slot holds an entry's index + 1, or 0: free, and the first word of
 * the entry's name, which settles nearly every search without a look at
 * the entry's row. */
static struct {
	uint64_t head;
	int entry;
} slots[SLOTS];

/*
 * Names are read from their rows a word at a time. A row is zero past its
 * name, so the words up to the one that holds the name's NUL tell the name
 * whole: the hash reads that far, and a comparison goes no further. The
 * bytes past the last whole word of a row are read one by one.
 */
enum { WORDS_END = ROW_SIZE / 8 * 8, HEAD = ROW_SIZE < 8 ? ROW_SIZE : 8 };

static uint64_t
word(const char *p)
{
	uint64_t w;

	memcpy(&w, p, sizeof w);
	return w;
}

/* The first word of a row, or the whole of a shorter row. */
static uint64_t
head(const char *p)
{
	uint64_t w = 0;

	memcpy(&w, p, HEAD);
	return w;
}

/* Does w hold a zero byte? (Exact, though not for which byte.) */
static int
ended(uint64_t w)
{
	const uint64_t ones = 0x0101010101010101ull;

	return ((w - ones) & ~w & ones << 7) != 0;
}

/* Hashed a word at a time, by multiplying: the top bits of the product
 * depend on every bit of the word, so they pick the slot. */
static const uint64_t K = 0x9e3779b97f4a7c15ull;	/* 2^64 over the golden ratio */

constexpr int
log2of(int n)
{
	return n > 1 ? 1 + log2of(n / 2) : 0;
}

static int
slot(uint64_t h)
{
	return h >> (64 - log2of(SLOTS));
}

static int
next(int s)
{
	return (s + 1) & (SLOTS - 1);
}

/* Hash the name in a row into *h, up to the word, or past the last whole
 * word the byte, that holds its NUL; return the bytes read, or -1 if the
 * row holds no NUL: the name is too long for it. */
static int
hash(const char *name, uint64_t *h)
{
	uint64_t w;
	int i;

	*h = 0;
	for (i = 0; i < WORDS_END; i += 8) {
		*h = (*h ^ (w = word(name + i))) * K;
		if (ended(w))
			return i + 8;
	}
	for (; i < ROW_SIZE; i++) {
		*h = (*h ^ (unsigned char)name[i]) * K;
		if (name[i] == '\0')
			return i + 1;
	}
	return -1;
}

int
home(const char *name)
{
	uint64_t h;

	return hash(name, &h) < 0 ? -1 : slot(h);
}

/* Do a row and a name, whose heads are alike, agree in their first n
 * bytes, which hold the name's NUL? Then they are one name. */
static int
same(const char *row, const char *name, int n)
{
	int i;

	for (i = HEAD; i + 8 <= n; i += 8)
		if (word(row + i) != word(name + i))
			return 0;
	for (; i < n; i++)
		if (row[i] != name[i])
			return 0;
	return 1;
}

/* checking() for a name longer than a word: out of line, so that the
 * common case saves no registers. */
static __attribute__((noinline)) int
longer(const char *name)
{
	uint64_t w = head(name), h;
	int n, s, e;

	if ((n = hash(name, &h)) < 0)
		return -1;	/* too long to be in the table */
	for (s = slot(h); (e = slots[s].entry) != 0; s = next(s))
		if (slots[s].head == w && same(tags[e - 1], name, n))
			return e - 1;
	return -1;
}

int
checking(const char *name)
{
	if (name[0] == '\0')
		return -5;
#if ROW_SIZE >= 8
	/* Most names fit in one word, which is then the whole name. */
	uint64_t w = word(name);
	int s, e;

	if (ended(w)) {
		for (s = slot(w * K); (e = slots[s].entry) != 0; s = next(s))
			if (slots[s].head == w)
				return e - 1;
		return -1;
	}
#endif
	return longer(name);
}

/* Put entry r, just added, into the index. */
static void
indexing(int r)
{
	int s = home(tags[r]);

	while (slots[s].entry != 0)
		s = next(s);
	slots[s].head = head(tags[r]);
	slots[s].entry = r + 1;
}
#endif

void
adding(const char *name)
{
	int i;

	if (variable == TABLE_ROWS)
		die("more than %d distinct tag names", TABLE_ROWS);
	bulkrows(tags[0], variable, TABLE_ROWS, ROW_SIZE);
	/* The scanner hands over at most ROW_SIZE - 1 characters; never
	 * let a longer name reach the next row. */
	for (i = 0; i < ROW_SIZE - 1 && name[i] != '\0'; i++)
		tags[variable][i] = name[i];
	indexing(variable);
	array[variable]++;
	variable++;
	counter++;
}

void
incrementing(int entry)
{
	array[entry]++;
}

static const char found[] = " found: ";
/* The longest line: a name, found, an int and the line feed. */
enum { LINE_LEN = ROW_SIZE - 1 + sizeof found - 1 + 11 + 1 };

static void
flush(const char *buf, int len)
{
	if (textwrite(buf, len) < 0)
		die("cannot write the report: %s", strerror(errno));
}

/* Put "NAME found: COUNT\n" at p; return the end. */
static char *
line(char *p, const char *name, int count)
{
	char digits[11];
	int n = 0;

	while (*name != '\0')
		*p++ = *name++;
	memcpy(p, found, sizeof found - 1);
	p += sizeof found - 1;
	do
		digits[n++] = '0' + count % 10;
	while ((count /= 10) > 0);
	while (n > 0)
		*p++ = digits[--n];
	*p++ = '\n';
	return p;
}

void
display(void)
{
	char buf[LINE_LEN > 4096 ? LINE_LEN : 4096], *p = buf;
	int r;

	for (r = 0; r < counter; r++) {
		if (p + LINE_LEN > buf + sizeof buf) {
			flush(buf, p - buf);
			p = buf;
		}
		p = line(p, tags[r], array[r]);
	}
	if (p > buf)
		flush(buf, p - buf);
}
