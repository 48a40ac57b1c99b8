/*
 * Parses a comma-separated list of status items into a 1000-byte table, one flag per code.
 */
#include <string.h>

#include "status.h"

/* One item, p[0, n): "NNN", or "Nxx" for a class. */
static int
item(const char *p, size_t n, unsigned char *set)
{
	int code, i;

	if (n != 3 || p[0] < '1' || p[0] > '9')
		return -1;
	if ((p[1] == 'x' || p[1] == 'X') && (p[2] == 'x' || p[2] == 'X')) {
		// A class sets a hundred codes: "4xx" sets 400 to 499.
		for (code = (p[0] - '0') * 100, i = 0; i < 100; i++)
			set[code + i] = 1;
		return 0;
	}
	for (code = 0, i = 0; i < 3; i++) {
		if (p[i] < '0' || p[i] > '9')
			return -1;
		code = code * 10 + p[i] - '0';
	}
	set[code] = 1;
	return 0;
}

int
statuslist(const char *list, unsigned char *set)
{
	const char *comma;

	memset(set, 0, STATUS_CODES);
	for (;; list = comma + 1) {
		if ((comma = strchr(list, ',')) == NULL)
			comma = list + strlen(list);
		// The last item ends at the NUL; an empty item, as in "200,,404", fails on its length.
		if (item(list, comma - list, set) != 0)
			return -1;
		if (*comma == '\0')
			return 0;
	}
}
