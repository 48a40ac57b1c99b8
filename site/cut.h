/*
 * The cutter: pages in, pieces out. The text of the pages, joined, is cut
 * into pieces that tag_counter counts whole, each within its capacities
 * and never inside a tag name, so that the reports of the pieces add up to
 * the report of the whole text. Tab, NUL and Ctrl-Z become spaces and
 * every page ends in a line feed, so that nothing ends a run early. A tag
 * name too long for tag_counter's rows is named and left out.
 *
 * Each piece is DIR/SSSS-NNNNNNNN, S the share of the list and N the
 * piece's number, and its name, ended by a NUL, goes to standard output
 * as the piece begins: a named pipe, which a run of tag_counter reads as it
 * is written. Or the pieces go to standard output, one after another, each
 * ended by a tab, where tag_counter stops.
 */
#ifndef CUT_H
#define CUT_H

/* Pieces as named pipes in dir, named to follow those of the shares
 * before this one; or with no dir, to standard output, each ended by a
 * tab. */
void cutstart(const char *dir, int share);
/* A page begins; where (copied) begins its messages, as "offset N: ". */
void pagebegin(const char *where);
void pagetext(const char *p, long n);
/* Room for the page's next bytes, n of them, to be read there; then how
 * many were. */
char *pageroom(long *n);
void pageadded(long n);
void pageend(void);
/* Leave out what was given of the page: 0 when all of it was, 1 when a
 * piece holding some of it had already gone. */
int pagedrop(void);
/* Pages begun so far, for the progress shown. */
long pagecount(void);
/* The last piece. */
void cutend(void);
/* A piece cannot be written: no report can be had. */
void fatal(const char *what);

#endif
