/*
 * A URL's bytes, fetched with libcurl on a thread of its own and given to
 * the reader through a pipe, as a file's would be. A transfer that breaks
 * is taken up where it broke, with a byte range, when the server offers
 * ranges and the file is the same; else the reader is told to begin the
 * file again.
 */
#ifndef FETCH_H
#define FETCH_H

#include <stddef.h>

struct fetch;

enum {
	FETCHED = 0,		/* fetchclose: every byte came */
	AGAIN = 1,		/* fetchclose: begin again from the first byte */
	LOST = 2,		/* fetchclose: given up, why said */
};

/* Of a URL's transfers so far, whichever fetch made them: the tries
 * made, and the most bytes any try had come to. */
struct tried {
	int tries;
	long long most;
	int all;		/* tries in all, whatever their progress */
	double began;		/* when the first began (a monotonic clock) */
	/* Of the file fetched: what a kept result records it was made
	 * from, as fetchmade() says it. */
	char validator[256];	/* its strong ETag, or Last-Modified, or "" */
	long long length;	/* -1 if not known */
	/* When not NULL, told of bytes as they come, and of a try waited
	 * for (the note; NULL once it begins), with arg. */
	void (*came)(void *arg, long long n);
	void (*waiting)(void *arg, const char *note);
	void *arg;
};

/* Does path name a URL (http:// or https://, in any case)? */
int isurl(const char *path);
/* Once, before any thread fetches. */
void fetchinit(void);
/* Begin fetching url from its first byte, after what t says was tried
 * (1 + retries tries at most, counted afresh only when a try comes
 * further than any; and whatever their progress, no more tries in all, nor
 * time, than the URL's ceiling): the fd its bytes come on is *fd. */
struct fetch *fetchopen(const char *url, const struct tried *t, int retries, int *fd);
/* The end, once the reader has read what it wanted of *fd (which this
 * closes): FETCHED, AGAIN or LOST, and why (a line, in why[n]) if LOST;
 * t, brought up to date. */
int fetchclose(struct fetch *f, struct tried *t, char *why, size_t n);

/* What a URL's file was, as t tells it, into made[n]: its validator and
 * length, as far as they are known. */
void fetchmade(const struct tried *t, char *made, size_t n);
/* Is the URL's file still what made[0, n) says it was? 1 unless a HEAD
 * request tells otherwise. */
int fetchsame(const char *url, const char *made, size_t n);
/* The same of each of urls[0, n), into same[i], made[i][0, lens[i]]
 * giving what it was: the HEAD requests made at once (a bounded number
 * of them), each within the time limits of one. */
void fetchsameall(const char *const *urls, const char *const *made, const size_t *lens, int *same,
    long n);

#endif
