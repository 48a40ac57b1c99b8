/* The report as JSON Lines: one object a name, {"name": NAME, "count": N}
 * and "pages": N with the pages. A name that is not UTF-8 is written as
 * {"bytes": BASE64}, so that no byte of it is lost. */
#ifndef JSON_H
#define JSON_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* The name p[0, n) as a JSON value, to out. */
void jsonname(const char *p, size_t n, FILE *out);
/* A line of such a report, p[0, n): 0, its name in *name (malloc'd, with
 * SLACK bytes to spare) and *len, its count and pages (0 if not given); or
 * -1 if it is none. */
int jsonline(const char *p, size_t n, char **name, size_t *len, uint64_t *count,
    uint64_t *pages);

#endif
