/* One file or stream of pages, read on the caller's thread: plain, gzip,
 * zstd, or WARC or ARC (gzip, zstd or not). Files may be read at once on many
 * threads, each with its own pages and say. */
#ifndef READ_H
#define READ_H

struct pages;
struct say;

/* How inputs are read. */
struct reading {
	int plain;		/* each all one page, whatever it holds */
	int retries;		/* of a URL's transfer that fails */
	const char *results;	/* where each input's report is kept, if anywhere */
	const unsigned char *status;	/* of the responses of crawls that are pages, by
					 * code; NULL for any */
	const char *index;	/* of records read alone (--cdx): its name */
	int threads;		/* a gzip or zstd file is decompressed on, at most */
};

/* Give the pages of what fd holds to pg, as how says: a WARC or ARC file's
 * pages, or else the whole of it as one page, a lost gzip member or zstd
 * frame ending a page there and beginning another. What is left out, and a read error,
 * is said through sy (whose sayend() is the caller's). The fd is the
 * caller's to close. */
void readfile(struct say *sy, struct pages *pg, int fd, const struct reading *how);
/* The same of the file or URL at path, or of standard input if it is
 * NULL, as how says. The page is ended. A URL that cannot be fetched
 * whole is left out, none of it counted. */
void readpath(struct say *sy, struct pages *pg, const char *path, const struct reading *how);

#endif
