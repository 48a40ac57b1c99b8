/*
 * Open addressing, slot after slot from a name's home, at most half full.
 * A slot keeps the name's hash beside its entry, so that most names that
 * are not the one sought are told apart without reaching their entries.
 */
#include <stdlib.h>
#include <string.h>

#include "say.h"
#include "tally.h"

enum {
	SLOTS_MIN = 1 << 10,
	SLOTS_KEPT = 1 << 16,	/* a larger index is given back when cleared */
	ENTRIES_KEPT = 1 << 15,	/* and so are more entries */
	NAMES_KEPT = 4 << 20,	/* and more bytes of names */
};

/* The first eight bytes of p[0, len), zero past len. */
static inline uint64_t
headof(const char *p, size_t len)
{
	uint64_t w;

	memcpy(&w, p, 8);
	if (len < 8)
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
		w &= len == 0 ? 0 : ~0ull << 8 * (8 - len);
#else
		w &= len == 0 ? 0 : ~0ull >> 8 * (8 - len);
#endif
	return w;
}

static inline uint32_t
hashof(uint64_t head, const char *p, size_t len)
{
	const uint64_t k = 0x9E3779B97F4A7C15ull;
	uint64_t h = (head ^ len) * k, w;
	size_t i;

	for (i = 8; i < len; i += 8) {
		w = headof(p + i, len - i);
		h = (h ^ h >> 29 ^ w) * k;
	}
	return (h ^ h >> 32) >> 1 | 1;	/* never 0 */
}

static void
grow(struct tally *t)
{
	size_t n = t->slot == NULL ? (size_t)SLOTS_MIN : 2 * (t->mask + 1), i, j;
	uint64_t *s = (uint64_t *)xrealloc(NULL, n * sizeof *s);

	memset(s, 0, n * sizeof *s);
	if (t->slot != NULL) {
		for (i = 0; i <= t->mask; i++) {
			if (t->slot[i] == 0)
				continue;
			for (j = (t->slot[i] >> 32) & (n - 1); s[j] != 0; j = (j + 1) & (n - 1))
				;
			s[j] = t->slot[i];
		}
		free(t->slot);
	}
	t->slot = s;
	t->mask = n - 1;
}

static struct entry *
add(struct tally *t, const char *p, size_t len, uint64_t head, size_t at)
{
	struct entry *e;

	if (t->n == t->room) {
		t->room = t->room ? 2 * t->room : 256;
		t->e = (struct entry *)xrealloc(t->e, t->room * sizeof *t->e);
	}
	/* Room for a word's read past the last name, too. */
	if (t->size - t->used < len + 8) {
		while (t->size - t->used < len + 8)
			t->size = t->size ? 2 * t->size : 4096;
		t->names = (char *)xrealloc(t->names, t->size);
	}
	e = &t->e[t->n];
	memset(e, 0, sizeof *e);
	memcpy(t->names + t->used, p, len);
	e->name = t->used;
	e->len = len;
	e->head = head;
	t->used += len;
	t->slot[at] = (t->slot[at] & ~0ull << 32) | ++t->n;
	return e;
}

struct entry *
tallyof(struct tally *t, const char *p, size_t len)
{
	uint64_t head = headof(p, len), key;
	uint32_t h = hashof(head, p, len);
	struct entry *e;
	size_t i;

	if (t->slot == NULL || 2 * (t->n + 1) > t->mask + 1)
		grow(t);
	key = (uint64_t)h << 32;
	for (i = h & t->mask; t->slot[i] != 0; i = (i + 1) & t->mask) {
		if ((t->slot[i] & ~0ull << 32) != key)
			continue;
		e = &t->e[(uint32_t)t->slot[i] - 1];
		if (e->len == len && e->head == head &&
		    (len <= 8 || memcmp(t->names + e->name + 8, p + 8, len - 8) == 0))
			return e;
	}
	t->slot[i] = key;
	return add(t, p, len, head, i);
}

void
tallyadd(struct tally *to, const struct tally *from)
{
	const struct entry *e;
	struct entry *g;
	size_t i;

	for (i = 0; i < from->n; i++) {
		e = &from->e[i];
		g = tallyof(to, nameof(from, e), e->len);
		g->count += e->count;
		g->pages += e->pages;
	}
}

void
tallyclear(struct tally *t)
{
	if (t->mask + 1 > SLOTS_KEPT) {
		free(t->slot);
		t->slot = NULL;
		t->mask = 0;
	} else if (t->slot != NULL) {
		memset(t->slot, 0, (t->mask + 1) * sizeof *t->slot);
	}
	/* The tallies of batches are many, and each is cleared for its
	 * next: only one of the run's tallies holds every name for long. */
	if (t->room > ENTRIES_KEPT) {
		free(t->e);
		t->e = NULL;
		t->room = 0;
	}
	if (t->size > NAMES_KEPT) {
		free(t->names);
		t->names = NULL;
		t->size = 0;
	}
	t->n = t->used = 0;
}

void
tallyfree(struct tally *t)
{
	free(t->e);
	free(t->slot);
	free(t->names);
	memset(t, 0, sizeof *t);
}
