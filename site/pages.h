/*
 * Pages in, batches out. A reader gives the text of each page it finds,
 * in order; the text is gathered into batches of a few megabytes, cut
 * between pages or, within a page too large for one, where no tag name is
 * in progress, and each full batch goes to be counted. A page ends as if
 * in a line feed: no name runs from one page into the next.
 */
#ifndef PAGES_H
#define PAGES_H

struct batch;
struct progress;
struct queue;
struct say;

/* A reader's pages, gathered into its current batch: the reader's own;
 * its full batches go to queue, what it reads is shown on progress. */
struct pages {
	struct queue *queue;
	struct progress *progress;
	long input;
	long number;		/* of the next batch */
	struct batch *b;
	int inpage;
	long start;		/* where the page began in b, -1 if in a batch gone */
	int fetched;		/* its bytes are told as they are fetched */
	const char *last;	/* the page's last text, where it is */
	long lastn;
	struct say *say;	/* of the input */
	long long given;	/* bytes of its pages' text so far */
	long maxname;		/* the run's */
	char made[320];		/* what the input is, as it is read */
	int skipping;		/* the rest of a name too long */
};

/* A page begins. */
void pagebegin(struct pages *pg);
/* The page's next n bytes. */
void pagetext(struct pages *pg, const char *p, long n);
/* The page's last n bytes, which stay where they are until pageend() or
 * pagedrop(): while no core is free to count what is gathered, such a
 * page is counted where it is, not copied. */
void pagelast(struct pages *pg, const char *p, long n);
/* Room for the page's next bytes, *n of them, to be read straight there;
 * then pageadded() with how many were. */
char *pageroom(struct pages *pg, long *n);
void pageadded(struct pages *pg, long n);
void pageend(struct pages *pg);
/* Leave out what was given of the page: 0 when all of it was, 1 when a
 * batch holding some of it had already gone to be counted (and the page
 * is then ended there, counted in part). */
int pagedrop(struct pages *pg);
/* Leave out all that was given of the input so far: it is to be read
 * again, or not at all. */
void pagesforget(struct pages *pg);
/* What the input is made from, for its kept report: made, as the reader
 * knows it. */
void pagesmade(struct pages *pg, const char *made);
/* n more bytes were read from the source, for the progress shown; of a
 * URL, n bytes came (and those read are not told again). */
void pagesread(struct pages *pg, long long n);
void pagesfetched(struct pages *pg, long long n);
/* The source is a URL, whose bytes are told by pagesfetched(). */
void pagesfromurl(struct pages *pg);
/* n bytes were read decompressed (or as they are, if not compressed). */
void pagesdecoded(struct pages *pg, long long n);
/* A record of a crawl was read. */
void pagesrecord(struct pages *pg);
/* What the reader waits for, on the progress line; NULL when no more. */
void pagesnote(struct pages *pg, const char *note);
/* A thread of the reader's own decompresses (1), or has stopped (0): it
 * takes a core that counting would otherwise have. */
void pagesdecoding(struct pages *pg, int on);

#endif
