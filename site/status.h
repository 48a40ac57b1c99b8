/* The HTTP statuses of the responses counted as pages (--status). */
#ifndef STATUS_H
#define STATUS_H

enum { STATUS_CODES = 1000 };

/* The codes list names ("200", "2xx", "200,304,4xx"), set in
 * set[STATUS_CODES]: 0, or -1 if it names none or is not such a list. */
int statuslist(const char *list, unsigned char *set);

/* Is code wanted: set is NULL (any is), or holds it? */
static inline int
statuswanted(const unsigned char *set, int code)
{
	return set == NULL || (code > 0 && code < STATUS_CODES && set[code]);
}

#endif
