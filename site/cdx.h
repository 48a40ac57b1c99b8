/* The records of crawls an index names, each read alone: a local file at
 * its offset, or a byte range of a URL. */
#ifndef CDX_H
#define CDX_H

struct list;
struct pages;
struct reading;
struct say;

/* The records of the index file (standard input if "-"; gzip or not), in
 * the order of its lines, into l: CDXJ, CDX with its " CDX" header, or CSV
 * or TSV whose header names warc_filename, warc_record_offset and
 * warc_record_length. A filename that is not a URL nor an absolute path
 * is put after base, if not NULL. Records near each other in one file,
 * on lines one after another, are one input. 0, or 1 when a line was
 * left out (said); no report can be had if file cannot be read. */
int cdxlist(struct list *l, const char *file, const char *base);
/* The bytes an input cdxlist() made spans; -1 if it is not one. */
long long cdxsize(const char *input);
/* Read an input cdxlist() made: its records' pages to pg, what is left
 * out said through sy, by the index's line. */
void cdxread(struct say *sy, struct pages *pg, const char *input, const struct reading *how);

#endif
