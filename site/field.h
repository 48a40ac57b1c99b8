/* A field of a header, as crawls and servers write them: HTTP's and
 * WARC's alike. */
#ifndef FIELD_H
#define FIELD_H

/* Does the header line p[0, n) hold the field of this name, in any case?
 * Its value, trimmed of blanks and of the line's end: of the fields
 * of crawls and of servers alike. */
int field(const char *p, long n, const char *name, const char **value, int *len);

#endif
