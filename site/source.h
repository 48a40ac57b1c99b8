/*
 * The bytes of one file or stream, decompressed as they are read when it
 * is gzip, in a window that its reader moves along: win[wlo, whi) is
 * what has been read and not yet taken.
 */
#ifndef SOURCE_H
#define SOURCE_H

enum {
	WINDOW = 64 << 20,	/* the most a reader may hold at once */
	GAP = -2,		/* sourcefill: bytes were lost before what follows */
	FULL = -3,		/* sourcefill: the window is full */
};

extern char win[];
extern int wlo, whi;
extern int gzipped;		/* the source is gzip */
extern long long bytesread;	/* of all sources, as read: for the progress */
extern long long bytestotal;	/* of all sources, when known */

void sourceopen(int fd);
/* read(), again when interrupted, its bytes counted in bytesread. */
int readsome(int fd, char *p, int n);
/* More bytes at whi: their count; 0 at the end, -1 on a read error
 * (errno), GAP when bytes were lost (and said so) before them, and FULL
 * when the window holds nothing the reader has taken. What the reader has
 * taken (before wlo) may go: the rest may move to the front. */
int sourcefill(void);
/* A gzip member begins at the at-th byte of those sourcefill is adding:
 * the off-th byte of the file. */
void sourcemark(int at, long long off);
/* Of a source that is not gzip, the next bytes read into p, at most n,
 * past the window: as sourcefill. */
int sourceread(char *p, int n);
/* Where win[pos] is, as "offset N: " (of the file; where a gzip member
 * begins, of the member) or "decompressed offset N: ". */
const char *sourcewhere(int pos);
/* "offset N: ", of the file. */
const char *offsetat(long long off);
/* How far the reading is, on a terminal, some ten times a second; or,
 * last, the line made clean. */
void progress(int last);
/* No progress shown: another cutter shows it. */
void quiet(void);

#endif
