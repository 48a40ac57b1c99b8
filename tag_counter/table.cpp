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
static int slots[SLOTS];	/* an entry's index + 1, or 0: free */

/*
 * Names are read from their rows a word at a time. A row is zero past its
 * name, so the words up to the one that holds the name's NUL tell the name
 * whole, and no length is needed; the bytes past the last whole word of a
 * row are read one by one.
 */
enum { WORDS_END = ROW_SIZE / 8 * 8 };

static uint64_t
word(const char *p)
{
	uint64_t w;

	memcpy(&w, p, sizeof w);
	return w;
}

/* Does w hold a zero byte? (Exact, though not for which byte.) */
static int
ended(uint64_t w)
{
	const uint64_t ones = 0x0101010101010101ull;

	return ((w - ones) & ~w & ones << 7) != 0;
}

static const uint64_t K = 0x9e3779b97f4a7c15ull;	/* 2^64 over the golden ratio */

static int
slot(uint64_t h)
{
	return (h ^ h >> 29) * K >> 40 & (SLOTS - 1);
}
static_assert(SLOTS <= 1 << 24, "slot() takes bits 40 to 63");

int
home(const char *name)
{
	uint64_t h = 0, w;
	int i;

	for (i = 0; i < WORDS_END; i += 8) {
		h = (h ^ (w = word(name + i))) * K;
		if (ended(w))
			return slot(h);
	}
	for (; i < ROW_SIZE; i++) {
		h = (h ^ (unsigned char)name[i]) * K;
		if (name[i] == '\0')
			return slot(h);
	}
	return -1;
}

/* Does row hold name? */
static int
same(const char *row, const char *name)
{
	uint64_t w;
	int i;

	for (i = 0; i < WORDS_END; i += 8) {
		if (word(row + i) != (w = word(name + i)))
			return 0;
		if (ended(w))
			return 1;
	}
	for (; i < ROW_SIZE; i++) {
		if (row[i] != name[i])
			return 0;
		if (name[i] == '\0')
			return 1;
	}
	return 0;
}

int
checking(const char *name)
{
	int s, e;

	if (name[0] == '\0')
		return -5;
#if ROW_SIZE >= 8
	/* Most names fit in one word: a compare a slot, no loop. */
	uint64_t w = word(name);
	if (ended(w)) {
		for (s = slot(w * K); (e = slots[s]) != 0; s = (s + 1) & (SLOTS - 1))
			if (word(tags[e - 1]) == w)
				return e - 1;
		return -1;
	}
#endif
	if ((s = home(name)) < 0)
		return -1;	/* too long to be in the table */
	for (; (e = slots[s]) != 0; s = (s + 1) & (SLOTS - 1))
		if (same(tags[e - 1], name))
			return e - 1;
	return -1;
}

/* Put entry r, just added, into the index. */
static void
indexing(int r)
{
	int s = home(tags[r]);

	while (slots[s] != 0)
		s = (s + 1) & (SLOTS - 1);
	slots[s] = r + 1;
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
