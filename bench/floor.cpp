/*
 * floor: the least that counting tags with this design costs. It reads
 * standard input, as it comes, into a buffer the size of the input block
 * and touches one byte of a fresh row for each "<": tag_counter's storage,
 * filled as tag_counter fills it, and no other work. Prints nothing.
 */
#include <string.h>
#include <unistd.h>

#include "bulk.h"
#include "capacity.h"

static char block[INPUT_SIZE];
static char rows[SCRATCH_ROWS][ROW_SIZE];

int
main(void)
{
	volatile char *row;
	const char *p, *end;
	long len = 0, n, used = 0;

	if (INPUT_SIZE > BULK_FROM)
		bulk(block + BULK_FROM, INPUT_SIZE - BULK_FROM);
	while (len < INPUT_SIZE && (n = read(0, block + len, INPUT_SIZE - len)) > 0)
		len += n;
	end = block + len;
	for (p = block; used < SCRATCH_ROWS && (p = (const char *)memchr(p, '<', end - p)) != NULL; p++) {
		bulkrows(rows[0], used, SCRATCH_ROWS, ROW_SIZE);
		row = rows[used++];
		*row = 1;
	}
	return 0;
}
