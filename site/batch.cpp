/*
 * The spare batches, taken again rather than made: their text, page ends
 * and tallies keep their memory, but a text grown for a long name.
 */
#include <stdlib.h>
#include <string.h>

#include "batch.h"
#include "say.h"

struct batch *
storetake(struct store *st)
{
	struct batch *b;

	if ((b = st->spare) != NULL) {
		st->spare = b->next;
		st->spares--;
	} else {
		st->made++;
	}
	return b;
}

void
storeput(struct store *st, struct batch *b)
{
	b->next = st->spare;
	st->spare = b;
	st->spares++;
}

struct batch *
batchready(struct batch *b, long size, long input, long number)
{
	if (b == NULL) {
		b = (struct batch *)xrealloc(NULL, sizeof *b);
		memset(b, 0, sizeof *b);
	}
	/* One grown to hold a long name is given back. */
	if (b->size != size) {
		b->size = size;
		b->text = (char *)xrealloc(b->text, b->size + SLACK);
	}
	b->next = NULL;
	b->input = input;
	b->number = number;
	b->last = b->cont = b->open = 0;
	b->len = b->nends = b->counted = 0;
	b->said = NULL;
	b->saidlen = 0;
	b->status = 0;
	b->reset = b->stored = b->keep = b->failed = 0;
	b->made[0] = '\0';
	tallyclear(&b->tally);
	return b;
}

void
storefree(struct store *st)
{
	struct batch *b;

	while ((b = st->spare) != NULL) {
		st->spare = b->next;
		tallyfree(&b->tally);
		free(b->text);
		free(b->ends);
		free(b);
	}
	st->spares = 0;
}
