// For the table's tests: a name as the scanner hands it over, in a row of
// its own, zero past it (and past ROW_SIZE, for a name too long for a row,
// within reason). The last four stay good at once.
#ifndef ROW_H
#define ROW_H

#include <string.h>

#include <string>

#include "capacity.h"

static inline const char *
inrow(const std::string &name)
{
	static char rows[4][ROW_SIZE + 16];
	static int next;
	char *row = rows[next++ % 4];

	memset(row, 0, sizeof rows[0]);
	memcpy(row, name.data(), name.size() < sizeof rows[0] ? name.size() : sizeof rows[0] - 1);
	return row;
}

#endif
