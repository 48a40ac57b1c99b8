#include <string.h>

#include "bulk.h"
#include "die.h"
#include "scan.h"
#include "table.h"

char tempArr[SCRATCH_ROWS][ROW_SIZE];
int anotherVar;

/* Copy the name that starts at text[i] into row, which is fresh: zero
 * past the name. Return the index of the terminator that ends it, or len:
 * the NUL that ends the text. A block at a time while one fits both the
 * text and the row. */
static int
name(const char *text, int i, int len, char *row)
{
	unsigned m;
	int col = 0;

	/* Nearly half of all names, those of closing tags, are empty. */
	if (ends(text[i]))
		return i;
	for (; i + BLOCK <= len && col + BLOCK <= ROW_SIZE - 1; col += BLOCK, i += BLOCK) {
		if ((m = terminators(load(text + i))) != 0) {
			store(row + col, cut(text + i, first(m)));
			return i + first(m);
		}
		store(row + col, load(text + i));
	}
	for (; !ends(text[i]); i++) {
		if (col == ROW_SIZE - 1)
			die("tag name longer than %d characters", ROW_SIZE - 1);
		row[col++] = text[i];
	}
	return i;
}

static void
tally(const char *row)
{
	int entry = checking(row);

	if (entry == -1)
		adding(row);
	else if (entry >= 0)
		incrementing(entry);
}

void
finding(const char *text)
{
	char *row;
	int i, end, len, n = anotherVar;

	len = strlen(text);
	for (i = 0; (i = find(text, i, len, '<')) < len; i++) {
		/* Row n, fresh, for the next name. */
		if (n == SCRATCH_ROWS)
			die("more than %d tags", SCRATCH_ROWS);
		bulkrows(tempArr[0], n, SCRATCH_ROWS, ROW_SIZE);
		row = tempArr[n];
		end = name(text, i + 1, len, row);
		tally(row);
		anotherVar = ++n;
		/* After a terminator the walk goes on past it; a name that
		 * ran to the end of the text resumes after its "<". */
		if (end < len)
			i = end;
	}
}
