/* tag_counter: count the tags in the text on standard input, up to the first tab. */
#include <errno.h>
#include <string.h>

#include "bulk.h"
#include "capacity.h"
#include "die.h"
#include "scan.h"
#include "table.h"
#include "textio.h"

char storing[INPUT_SIZE];	/* the input block and its NUL */

/* Read at most this much at a time, so that what was read is still in the
 * cache while the text mode and the search for the tab go over it. */
enum { PIECE = 256 << 10 };

/*
 * Read standard input up to the first tab into storing. Nothing after the
 * tab is used, and once it has arrived nothing more is read.
 */
static void
readblock(void)
{
	char *tab;
	int len = 0, n, room;

	/* Past BULK_FROM bytes, have the buffer faulted in in large pieces. */
	if (INPUT_SIZE > BULK_FROM)
		bulk(storing + BULK_FROM, INPUT_SIZE - BULK_FROM);
	while (len < INPUT_SIZE) {
		/* The last byte of room only tells a tab or the end from more. */
		room = INPUT_SIZE - len < PIECE ? INPUT_SIZE - len : PIECE;
		if ((n = textread(storing + len, room)) < 0)
			die("cannot read standard input: %s", strerror(errno));
		if (n == 0) {
			/* A text-mode read may leave raw bytes past what it returns. */
			storing[len] = '\0';
			return;
		}
		tab = (char *)memchr(storing + len, '\t', n);
		if (tab != NULL) {
			*tab = '\0';
			return;
		}
		len += n;
	}
	die("input longer than %d characters", INPUT_SIZE - 1);
}

int
main(void)
{
	readblock();
	finding(storing);
	display();
	return 0;
}
