/*
 * Finds a named field in a header line, ignoring case, and gives its value trimmed of blanks and
 * line ends.
 */
#include <string.h>
#include <strings.h>

#include "field.h"

int
field(const char *p, long n, const char *name, const char **value, int *len)
{
	long k = strlen(name);

	// The length test comes first, so p[k] is never read past the line's end.
	if (n <= k || p[k] != ':' || strncasecmp(p, name, k) != 0)
		return 0;
	for (p += k + 1, n -= k + 1; n > 0 && (*p == ' ' || *p == '\t'); p++, n--)
		;
	while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t' || p[n - 1] == '\r' || p[n - 1] == '\n'))
		n--;
	*value = p;
	*len = n;
	return 1;
}
