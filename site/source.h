/*
 * The bytes of one file or stream, decompressed as they are read when it
 * is gzip or zstd, in a window that its reader moves along: win[wlo, whi)
 * is what has been read and not yet taken.
 */
#ifndef SOURCE_H
#define SOURCE_H

struct pages;
struct say;
struct decoder;

enum {
	WINDOW = 64 << 20,	/* the most a reader may hold at once */
	GAP = -2,		/* sourcefill: bytes were lost before what follows */
	FULL = -3,		/* sourcefill: the window is full */
};

struct source {
	char *win;		/* grown as the reader needs, up to WINDOW */
	int size;
	int wlo, whi;
	long long wbase;	/* where win[0] is in what is read */
	int fd;
	struct decoder *packed;	/* of gzip or zstd, decompressing on a thread */
	int after, err;		/* said after the last batch: GAP, the end, an error */
	/* Where gzip members or zstd frames held begin: in the window, and
	 * in the file. */
	int *markpos;
	long long *markoff;
	int marks, markroom, thinned;
	struct pages *pg;	/* told the bytes read */
	const unsigned char *status;	/* of responses that are pages; NULL, any */
	struct say *sy;
	/* Does p[0, n) begin a record? Set by the reader: a member that
	 * or frame that begins one keeps its mark. */
	int (*isrecord)(const char *p, int n);
	char where[48];
};

/* Of fd, its pages to pg; gzip or zstd decompressed on as many as threads
 * threads. */
void sourceopen(struct source *s, int fd, struct pages *pg, struct say *sy, int threads);
/* Free all; the fd is the caller's. */
void sourceclose(struct source *s);
/* More bytes at whi: their count; 0 at the end, -1 on a read error
 * (errno), GAP when bytes were lost (and said so) before them, and FULL
 * when the window holds nothing the reader has taken. What the reader has
 * taken (before wlo) may go: the rest may move to the front. */
int sourcefill(struct source *s);
/* Hold win[wlo, wlo + n): 1; else what sourcefill said (0 at the end),
 * or FULL if n is more than the window holds. */
int sourceneed(struct source *s, long long n);
/* Pass over the next n bytes at wlo, as far as the source goes, giving
 * those from the skip-th on to the page begun on s->pg if page: 1, or what
 * sourcefill said. */
int sourcepass(struct source *s, long long n, long long skip, int page);
/* Of a source that is not packed, the next bytes read into p, at most n,
 * past the window: as sourcefill. */
int sourceread(struct source *s, char *p, int n);
/* Pass over the blank lines (LF or CR LF) at wlo, as crawlers leave
 * between records and readers pass over: 1 when more is held, or what
 * sourcefill said. */
int sourceblanks(struct source *s);
/* Where win[pos] is, as "offset N: " (of the file; where a gzip member
 * or zstd frame begins, of it) or "decompressed offset N: ": in s->where,
 * until the next call. */
const char *sourcewhere(struct source *s, int pos);
/* "offset N: ", of the file: as sourcewhere. */
const char *offsetat(struct source *s, long long off);

#endif
