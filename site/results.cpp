#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include "fetch.h"
#include "report.h"
#include "results.h"
#include "say.h"

static const char magic[] = "tag_counter_site result 2\n";
/* Each entry of a journal: this, its kind ('r' a result, 'f' one left
 * out), the length of what follows, its CRC-32 and when it was written
 * (seconds and nanoseconds; entries of the former form have none), then
 * the result as resultwrite() gives it. */
static const char entrymark[] = "tag_counter_site entry ";

enum {
	RESULT, TEMP, FAILED,
	ANY,			/* a result, whether its input changed or not */
	RESULT_MOST = 1 << 30,	/* bytes of a kept file, or entry, that are read, at most */
	FLUSH_MOST = 1000,	/* results not yet synced, at most */
	HEAD_MOST = 96,		/* bytes of an entry's first line, at most */
	HEADLEN = 65536,	/* bytes of an entry read at once */
	/* Journals held open, at most (and a quarter of the descriptors a
	 * process may have): the rest, of thousands of tasks of a job
	 * array, are opened when an entry of theirs is read. */
	FDS_MOST = 256,
};
static const double FLUSH_AFTER = 1.0;	/* seconds they may wait */

/* The file of input's result: DIR/HASH.result, the hash of input's path;
 * .failed, of one that was not counted; a temporary one to write. */
static void
nameof(char *to, size_t n, const char *dir, const char *input, int kind)
{
	uint64_t h = 0xcbf29ce484222325ull;
	const char *p;

	for (p = input; *p != '\0'; p++)
		h = (h ^ (unsigned char)*p) * 0x100000001b3ull;
	snprintf(to, n, "%s/%s%016llx%s", dir, kind == TEMP ? "." : "", (unsigned long long)h,
	    kind == TEMP ? ".XXXXXX" : kind == FAILED ? ".failed" : ".result");
}

void
resultsmake(const char *dir)
{
	struct stat st;

	if (mkdir(dir, 0777) != 0 && (errno != EEXIST || stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)))
		fatal(dir, errno == EEXIST ? "not a folder" : strerror(errno));
}

/* "KEY LEN\n" at *p in [*p, end): LEN, *p past the line; -1 if it is not. */
static long long
sized(const char **p, const char *end, const char *key)
{
	size_t k = strlen(key);
	long long n = 0;
	const char *q = *p;

	if (end - q < (long)k + 2 || memcmp(q, key, k) != 0 || q[k] != ' ')
		return -1;
	for (q += k + 1; q < end && *q >= '0' && *q <= '9' && n < 1ll << 40; q++)
		n = n * 10 + (*q - '0');
	if (q == end || *q != '\n' || q == *p + k + 1 || n > end - q - 1)
		return -1;
	*p = q + 1;
	return n;
}

/* The whole file at path, malloc'd: its length, or -1. Only a regular
 * file is read, not past its size when opened, nor past the bound: a link
 * to a device, or a FIFO, in the folder is none of its. */
static long
slurp(const char *path, char **buf, int at)
{
	struct stat st;
	long n = 0;
	ssize_t k;
	int fd;

	*buf = NULL;
	if ((fd = openat(at, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) < 0)
		return -1;
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > RESULT_MOST) {
		close(fd);
		return -1;
	}
	*buf = (char *)xrealloc(NULL, st.st_size + SLACK);
	while (n < st.st_size && ((k = read(fd, *buf + n, st.st_size - n)) > 0 ||
	    (k < 0 && errno == EINTR)))
		if (k > 0)
			n += k;
	close(fd);
	if (n < st.st_size) {
		free(*buf);
		*buf = NULL;
		return -1;
	}
	return n;
}

void
resultsmade(const char *input, char *made, size_t size)
{
	struct stat st;

	*made = '\0';
	if (input != NULL && !isurl(input) && stat(input, &st) == 0)
		snprintf(made, size, "size %lld, changed %lld.%09ld", (long long)st.st_size,
		    (long long)st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

/* dir's note of how its reports were made, into was[size]: its length, or
 * -1 if there is none that can be read. */
static long
madeas(const char *path, char *was, size_t size)
{
	struct stat st;
	ssize_t n;
	int fd;

	if ((fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) < 0)
		return -1;
	n = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? read(fd, was, size - 1) : -1;
	close(fd);
	if (n < 0)
		return -1;
	was[n] = '\0';
	return n;
}

int
resultsmadeas(const char *dir, const char *how, char *was, size_t size)
{
	char path[PATH_MAX], tmp[PATH_MAX];
	size_t n = strlen(how);
	int fd;

	resultsmake(dir);
	snprintf(path, sizeof path, "%s/made-as", dir);
	if (madeas(path, was, size) < 0) {
		/* Written whole, then linked into place: of two tasks that
		 * begin at once, one note stands, and the other is held to it. */
		snprintf(tmp, sizeof tmp, "%s/made-as.%ld", dir, (long)getpid());
		if ((fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) < 0 ||
		    write(fd, how, n) != (ssize_t)n || close(fd) != 0)
			fatal(dir, strerror(errno));
		if (link(tmp, path) != 0 && errno != EEXIST)
			fatal(dir, strerror(errno));
		unlink(tmp);
		if (madeas(path, was, size) < 0)
			fatal(path, strerror(errno));
	}
	return strcmp(was, how) != 0;
}

/* Is input as it was when made from, as far as can be told? */
static int
same(const char *input, const char *made, size_t n)
{
	char now[128];

	if (isurl(input))
		return fetchsame(input, made, n);
	resultsmade(input, now, sizeof now);
	/* A file gone (moved to other storage) cannot have changed here:
	 * what was kept stands, as for a server that does not answer. */
	if (*now == '\0')
		return 1;
	return strlen(now) == n && memcmp(now, made, n) == 0;
}

/* The result of input, of kind, in buf[0, n) (known: whether the input is
 * as it was made from, if that was asked already; else -1): 1, its status and what was
 * said of it (malloc'd) taken, *p at what follows; else 0: another
 * input's, not whole, or made from the input as it was before a change. */
static int
parsed(const char *buf, long n, const char *input, int kind, int known, const char **p,
    const char **end, int *status, char **said, size_t *saidlen)
{
	const char *made;
	long long k, len = (long long)strlen(input), madelen = 0;

	*p = buf;
	*end = buf + n;
	if (n >= (long)sizeof magic - 1 && memcmp(*p, magic, sizeof magic - 1) == 0 &&
	    (*p += sizeof magic - 1, sized(p, *end, "input") == len) &&
	    memcmp(*p, input, len) == 0 && (*p)[len] == '\n' &&
	    (*p += len + 1, (madelen = sized(p, *end, "made")) >= 0) &&
	    (made = *p, *p += madelen,
	    kind != RESULT || (known >= 0 ? known : same(input, made, madelen))) &&
	    (*status = (int)sized(p, *end, "status")) >= 0 &&
	    (k = sized(p, *end, "said")) >= 0) {
		*said = (char *)xrealloc(NULL, k + 1);
		memcpy(*said, *p, k);
		*saidlen = k;
		*p += k;
		return 1;
	}
	return 0;
}

/*
 * The journals of a folder: every run that keeps appends to one of its
 * own, named for when it began, the machine and the process, so that runs
 * on many machines sharing the folder never write to one file. Read once,
 * into an index by input, the latest written entry of each first (of
 * those written at the same time, or that do not say when, the last
 * read: journals in the order of their names); an entry is read again,
 * and checked again, when it is asked for.
 */
struct jentry {
	struct jentry *next;	/* in its slot's chain */
	struct jentry *older;	/* of the same input and kind */
	char *input;
	int kind;		/* RESULT or FAILED */
	int journal;
	long long sec;		/* when it was written; 0 if it does not say */
	long nsec;
	off_t off;		/* of the result, past the entry's first line */
	long len;
	uint32_t crc;
	int known;		/* whether its input is as it was, if asked; else -1 */
};

struct index {
	char *dir;
	int *fds;		/* of the journals, oldest first; -1 past FDS_MOST */
	char **paths;		/* theirs */
	int nfds;
	struct jentry **slots;
	size_t nslots, n;	/* slots, and inputs of a kind in them */
	struct jentry **all;	/* every entry, as read */
	size_t nall;
	struct index *next;	/* another folder's */
};

/* The folders' indexes, each read once: a run keeps in one, --sum adds
 * up many. */
static struct index *indexes;
static pthread_mutex_t indexlock = PTHREAD_MUTEX_INITIALIZER;

static size_t
slotof(const struct index *x, const char *input, int kind)
{
	uint64_t h = 0xcbf29ce484222325ull ^ (unsigned)kind;
	const char *p;

	for (p = input; *p != '\0'; p++)
		h = (h ^ (unsigned char)*p) * 0x100000001b3ull;
	return (size_t)(h ^ h >> 29) & (x->nslots - 1);
}

/* The newest entry of input, of kind, or NULL. */
static struct jentry *
lookup(const struct index *x, const char *input, int kind)
{
	struct jentry *e;

	if (x->nslots == 0)
		return NULL;
	for (e = x->slots[slotof(x, input, kind)]; e != NULL; e = e->next)
		if (e->kind == kind && strcmp(e->input, input) == 0)
			return e;
	return NULL;
}

/* Twice the slots, or the first of them. */
static void
grow(struct index *x)
{
	struct jentry **old = x->slots, *e, *next;
	size_t n = x->nslots, i, s;

	x->nslots = n == 0 ? 1024 : 2 * n;
	x->slots = (struct jentry **)xrealloc(NULL, x->nslots * sizeof *x->slots);
	memset(x->slots, 0, x->nslots * sizeof *x->slots);
	for (i = 0; i < n; i++)
		for (e = old[i]; e != NULL; e = next) {
			next = e->next;
			s = slotof(x, e->input, e->kind);
			e->next = x->slots[s];
			x->slots[s] = e;
		}
	free(old);
}

/* Was a written after b, or at once and read after it? */
static int
later(const struct jentry *a, const struct jentry *b)
{
	return a->sec != b->sec ? a->sec > b->sec : a->nsec >= b->nsec;
}

/* e, among those of its input and kind, newest first: the clocks of
 * runs on many machines, and a run that names its journal before it
 * keeps much, do not follow the journals' names. */
static void
indexadd(struct index *x, struct jentry *e)
{
	struct jentry **slot, *old, **o;

	if (x->n >= x->nslots)
		grow(x);
	slot = &x->slots[slotof(x, e->input, e->kind)];
	for (; *slot != NULL; slot = &(*slot)->next)
		if ((*slot)->kind == e->kind && strcmp((*slot)->input, e->input) == 0)
			break;
	if ((x->nall & (x->nall - 1)) == 0)
		x->all = (struct jentry **)xrealloc(x->all, (x->nall ? 2 * x->nall : 1) * sizeof *x->all);
	x->all[x->nall++] = e;
	old = *slot;
	if (old != NULL && !later(e, old)) {
		for (o = &old->older; *o != NULL && !later(e, *o); o = &(*o)->older)
			;
		e->older = *o;
		e->next = NULL;
		*o = e;
		return;
	}
	e->older = old;
	e->next = old != NULL ? old->next : NULL;
	*slot = e;
	x->n += old == NULL;
}

/* The first line of the entry at off in fd: its kind, the length and CRC
 * of what follows, when it was written (0 if it does not say) and where
 * what follows is; -1 if there is no such line, or what follows is not
 * there whole. */
static int
entryat(int fd, off_t off, off_t size, long *len, uint32_t *crc, long long *sec, long *nsec,
    off_t *body)
{
	char head[HEAD_MOST + 1], *q;
	unsigned long c;
	long long n;
	ssize_t k;
	size_t m = sizeof entrymark - 1;
	int got;

	if ((k = pread(fd, head, HEAD_MOST, off)) <= 0)
		return -1;
	head[k] = '\0';
	if ((size_t)k < m + 2 || memcmp(head, entrymark, m) != 0 ||
	    (head[m] != 'r' && head[m] != 'f') || head[m + 1] != ' ' ||
	    (q = (char *)memchr(head, '\n', k)) == NULL)
		return -1;
	*q = '\0';
	*sec = 0;
	*nsec = 0;
	if ((got = sscanf(head + m + 2, "%lld %8lx %lld.%9ld", &n, &c, sec, nsec)) < 2 ||
	    n < 0 || n > RESULT_MOST)
		return -1;
	if (got != 4 || *sec < 0 || *nsec < 0 || *nsec > 999999999)
		*sec = *nsec = 0;
	*body = off + (q + 1 - head);
	if (n > size - *body)
		return -1;
	*len = n;
	*crc = (uint32_t)c;
	return head[m] == 'r' ? RESULT : FAILED;
}

/* Is fd's [off, off + len) what crc says? Its first bytes in
 * head[HEADLEN]. Read a piece at a time: an entry's length, however
 * large it says it is, takes no memory. */
static int
checked(int fd, off_t off, long len, uint32_t crc, char *head)
{
	char buf[HEADLEN];
	uLong c = crc32(0, Z_NULL, 0);
	long k, n;

	for (n = 0; n < len; n += k) {
		k = len - n < (long)HEADLEN ? len - n : (long)HEADLEN;
		if (pread(fd, n == 0 ? head : buf, k, off + n) != k)
			return 0;
		c = crc32(c, (const Bytef *)(n == 0 ? head : buf), (uInt)k);
	}
	return c == crc;
}

/* Every entry of the journal fd, up to the first whose first line is not
 * whole (torn by a run killed as it wrote, or bytes of anything else):
 * what follows it is not read. One whose bytes are not what its CRC says
 * is passed over; its input is counted again. */
static void
journalread(struct index *x, int fd, int journal)
{
	struct stat st;
	struct jentry *e;
	const char *p, *end;
	char *head;
	long n;
	long long len;
	off_t off = 0, body;
	uint32_t crc;
	long long sec;
	long nsec;
	int kind;

	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
		return;
	head = (char *)xrealloc(NULL, HEADLEN);
	for (; off < st.st_size &&
	    (kind = entryat(fd, off, st.st_size, &n, &crc, &sec, &nsec, &body)) >= 0;
	    off = body + n) {
		if (!checked(fd, body, n, crc, head))
			continue;
		p = head;
		end = head + (n < (long)HEADLEN ? n : (long)HEADLEN);
		if (end - p >= (long)sizeof magic - 1 && memcmp(p, magic, sizeof magic - 1) == 0 &&
		    (p += sizeof magic - 1, (len = sized(&p, end, "input")) >= 0) &&
		    len < end - p && p[len] == '\n') {
			e = (struct jentry *)xrealloc(NULL, sizeof *e);
			if ((e->input = strndup(p, len)) == NULL)
				fatal("memory", strerror(errno));
			e->kind = kind;
			e->journal = journal;
			e->sec = sec;
			e->nsec = nsec;
			e->off = body;
			e->len = n;
			e->crc = crc;
			e->known = -1;
			indexadd(x, e);
		}
	}
	free(head);
}

static int
byname(const void *a, const void *b)
{
	return strcmp(*(char *const *)a, *(char *const *)b);
}

/* The index of dir's journals, read if it is not yet. */
static struct index *
indexof(const char *dir)
{
	struct index *x;
	struct dirent *d;
	char **names = NULL, path[PATH_MAX];
	size_t n = 0, i;
	DIR *dp;
	struct rlimit rl;
	long held = FDS_MOST;
	int fd;

	if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY &&
	    (long)(rl.rlim_cur / 4) < held)
		held = rl.rlim_cur / 4;
	pthread_mutex_lock(&indexlock);
	for (x = indexes; x != NULL; x = x->next)
		if (strcmp(x->dir, dir) == 0) {
			pthread_mutex_unlock(&indexlock);
			return x;
		}
	x = (struct index *)xrealloc(NULL, sizeof *x);
	memset(x, 0, sizeof *x);
	x->next = indexes;
	indexes = x;
	if ((x->dir = strdup(dir)) == NULL)
		fatal("memory", strerror(errno));
	if ((dp = opendir(dir)) != NULL) {
		while ((d = readdir(dp)) != NULL) {
			if (strncmp(d->d_name, "journal.", 8) != 0)
				continue;
			names = (char **)xrealloc(names, (n + 1) * sizeof *names);
			if ((names[n++] = strdup(d->d_name)) == NULL)
				fatal("memory", strerror(errno));
		}
		closedir(dp);
	}
	/* Named for when their runs began: the newest read last. */
	if (n > 0)
		qsort(names, n, sizeof *names, byname);
	for (i = 0; i < n; i++) {
		snprintf(path, sizeof path, "%s/%s", dir, names[i]);
		free(names[i]);
		/* A link, to a device or anything, is none of the folder's. */
		if ((fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) < 0)
			continue;
		x->fds = (int *)xrealloc(x->fds, (x->nfds + 1) * sizeof *x->fds);
		x->paths = (char **)xrealloc(x->paths, (x->nfds + 1) * sizeof *x->paths);
		if ((x->paths[x->nfds] = strdup(path)) == NULL)
			fatal("memory", strerror(errno));
		journalread(x, fd, x->nfds);
		if (x->nfds >= held) {
			close(fd);
			fd = -1;
		}
		x->fds[x->nfds++] = fd;
	}
	free(names);
	pthread_mutex_unlock(&indexlock);
	return x;
}

/* Entry e's result, read again into *buf (malloc'd) and checked again:
 * the journal is another run's, and it may be on another machine's disk.
 * 1, or 0 if it is no longer what it was. */
static int
entryread(const struct index *x, const struct jentry *e, char **buf)
{
	int fd = x->fds[e->journal], ok;

	if (fd < 0 && (fd = open(x->paths[e->journal], O_RDONLY | O_NOFOLLOW | O_NONBLOCK |
	    O_CLOEXEC)) < 0) {
		*buf = NULL;
		return 0;
	}
	*buf = (char *)xrealloc(NULL, e->len + SLACK);
	ok = pread(fd, *buf, e->len, e->off) == e->len &&
	    crc32(0, (const Bytef *)*buf, (uInt)e->len) == e->crc;
	if (fd != x->fds[e->journal])
		close(fd);
	if (!ok) {
		free(*buf);
		*buf = NULL;
	}
	return ok;
}

/* The result of input, of kind, the newest of those kept that is as the
 * input is (of kind ANY, the newest): 1, read whole into *buf (malloc'd), the rest as parsed()
 * gives it; else 0. A folder kept as the previous release kept it, a
 * file a result, serves too. */
static int
opened(const char *dir, const char *input, int kind, char **buf, const char **p,
    const char **end, int *status, char **said, size_t *saidlen)
{
	char path[PATH_MAX];
	struct index *x = indexof(dir);
	struct jentry *e;
	long n;

	for (e = lookup(x, input, kind == ANY ? RESULT : kind); e != NULL; e = e->older) {
		if (!entryread(x, e, buf))
			continue;
		if (parsed(*buf, e->len, input, kind, e->known, p, end, status, said, saidlen))
			return 1;
		free(*buf);
	}
	nameof(path, sizeof path, dir, input, kind == ANY ? RESULT : kind);
	if ((n = slurp(path, buf, AT_FDCWD)) < 0)
		return 0;
	if (parsed(*buf, n, input, kind, -1, p, end, status, said, saidlen))
		return 1;
	free(*buf);
	return 0;
}

/* What the newest result of e's input was made from, into *made
 * (malloc'd): its length, or -1 if it cannot be read. */
static long
madeof(struct index *x, struct jentry *e, char **made)
{
	char *buf;
	const char *p, *end;
	long long n = -1, len;

	*made = NULL;
	if (!entryread(x, e, &buf))
		return -1;
	p = buf;
	end = buf + e->len;
	if ((p += sizeof magic - 1, (len = sized(&p, end, "input")) >= 0) &&
	    (p += len + 1, (n = sized(&p, end, "made")) >= 0)) {
		*made = (char *)xrealloc(NULL, n + 1);
		memcpy(*made, p, n);
	}
	free(buf);
	return *made != NULL ? (long)n : -1;
}

void
resultsahead(const char *dir, char *const *paths, long n)
{
	struct index *x = indexof(dir);
	struct jentry **e = NULL, *o;
	const char **urls = NULL;
	char **made = NULL;
	size_t *lens = NULL;
	int *same = NULL;
	long i, k = 0, len;

	for (i = 0; i < n; i++) {
		if (!isurl(paths[i]) || (e = (struct jentry **)xrealloc(e, (k + 1) * sizeof *e),
		    e[k] = lookup(x, paths[i], RESULT)) == NULL || e[k]->known >= 0)
			continue;
		made = (char **)xrealloc(made, (k + 1) * sizeof *made);
		if ((len = madeof(x, e[k], &made[k])) < 0)
			continue;
		urls = (const char **)xrealloc(urls, (k + 1) * sizeof *urls);
		lens = (size_t *)xrealloc(lens, (k + 1) * sizeof *lens);
		urls[k] = paths[i];
		lens[k] = len;
		/* Asked once, however often the list names it. */
		e[k++]->known = 1;
	}
	if (k > 0) {
		same = (int *)xrealloc(NULL, k * sizeof *same);
		fetchsameall(urls, made, lens, same, k);
	}
	for (i = 0; i < k; i++) {
		/* Changed since the newest: since the older ones too. */
		for (o = e[i]; o != NULL; o = o->older)
			o->known = o == e[i] || !same[i] ? same[i] : -1;
		free(made[i]);
	}
	free(e);
	free(urls);
	free(made);
	free(lens);
	free(same);
}

/* The report that follows *p in [*p, end), added to t: 0; else -1, why
 * saying what is wrong. */
static int
reportof(const char *p, const char *end, struct tally *t, int pages, const char **why)
{
	struct tally got = {};
	long long n;
	FILE *f;
	int bad = 0;

	if ((n = sized(&p, end, "report")) < 0 || p + n != end) {
		*why = "not a report kept";
		return -1;
	}
	if (n > 0) {
		if ((f = fmemopen((void *)p, n, "r")) == NULL)
			fatal("memory", strerror(errno));
		bad = readreports(f, &got, pages, why) != 0;
		fclose(f);
	}
	if (!bad)
		tallyadd(t, &got);
	tallyfree(&got);
	return bad ? -1 : 0;
}

int
resultsfind(const char *dir, const char *input, struct tally *t, char **said,
    size_t *saidlen, int *status)
{
	char *buf;
	const char *p, *end, *why;
	int found;

	if (!opened(dir, input, RESULT, &buf, &p, &end, status, said, saidlen))
		return 0;
	if (!(found = reportof(p, end, t, 0, &why) == 0)) {
		free(*said);
		*said = NULL;
	}
	free(buf);
	return found;
}

/* Of the input of entry e, the newest report whole: 1, added to t; 0 if
 * there is none; -1 if it cannot be read as a report. */
static int
summed(const char *dir, const char *input, struct tally *t, int pages, const char **why)
{
	char *buf, *said;
	const char *p, *end;
	size_t saidlen;
	int status, r;

	if (!opened(dir, input, ANY, &buf, &p, &end, &status, &said, &saidlen))
		return 0;
	r = reportof(p, end, t, pages, why) == 0 ? 1 : -1;
	free(said);
	free(buf);
	return r;
}

const char *
resultssum(const char *dir, struct tally *t, int pages)
{
	struct index *x = indexof(dir);
	struct jentry *e;
	struct dirent *d;
	char *input, *buf;
	const char *why = NULL, *p, *end;
	size_t i;
	long n;
	long long len;
	DIR *dp;
	char path[PATH_MAX];

	snprintf(path, sizeof path, "%s/made-as", dir);
	if (access(path, F_OK) != 0)
		return "not a folder of --results";
	for (i = 0; i < x->nall && why == NULL; i++)
		if ((e = x->all[i])->kind == RESULT && lookup(x, e->input, RESULT) == e &&
		    summed(dir, e->input, t, pages, &why) < 0)
			return why;
	/* Reports kept in the former form, a file each, of inputs no
	 * journal holds. */
	if ((dp = opendir(dir)) == NULL)
		return strerror(errno);
	while (why == NULL && (d = readdir(dp)) != NULL) {
		n = strlen(d->d_name);
		if (n < 7 || strcmp(d->d_name + n - 7, ".result") != 0 || *d->d_name == '.')
			continue;
		if ((n = slurp(d->d_name, &buf, dirfd(dp))) < 0)
			continue;
		p = buf;
		end = buf + n;
		if (n >= (long)sizeof magic - 1 && memcmp(p, magic, sizeof magic - 1) == 0 &&
		    (p += sizeof magic - 1, (len = sized(&p, end, "input")) >= 0) && len < end - p &&
		    p[len] == '\n' && (input = strndup(p, len)) != NULL) {
			if (lookup(x, input, RESULT) == NULL && summed(dir, input, t, pages, &why) < 0)
				why = why != NULL ? why : "not a report kept";
			free(input);
		}
		free(buf);
	}
	closedir(dp);
	return why;
}

void
resultwrite(FILE *f, const char *input, const char *made, const struct tally *t,
    const char *said, size_t saidlen, int status)
{
	char *rep = NULL;
	size_t replen = 0;
	FILE *r;

	if ((r = open_memstream(&rep, &replen)) == NULL || report(t, 1, 0, r) != 0 || fclose(r) != 0)
		fatal("memory", strerror(errno));
	fputs(magic, f);
	fprintf(f, "input %zu\n%s\n", strlen(input), input);
	fprintf(f, "made %zu\n%s", strlen(made), made);
	fprintf(f, "status %d\nsaid %zu\n", status, saidlen);
	fwrite(said, 1, saidlen, f);
	fprintf(f, "report %zu\n", replen);
	fwrite(rep, 1, replen, f);
	free(rep);
}

static double
now(void)
{
	struct timespec t;

	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec + t.tv_nsec / 1e9;
}

void
resultsbegin(struct kept *k, const char *dir)
{
	memset(k, 0, sizeof *k);
	resultsmake(dir);
	k->dir = dir;
	k->journal = -1;
	if ((k->fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0)
		fatal(dir, strerror(errno));
	pthread_mutex_init(&k->lock, NULL);
}

/* With the lock held: every entry written, and the journal's name, on
 * the disk. */
static void
flush(struct kept *k)
{
	if (k->n == 0)
		return;
	if (fdatasync(k->journal) != 0 || (!k->named && fsync(k->fd) != 0))
		fatal(k->dir, strerror(errno));
	k->named = 1;
	k->n = 0;
}

void
resultsflush(struct kept *k, int old)
{
	pthread_mutex_lock(&k->lock);
	if (!old || k->n >= FLUSH_MOST || (k->n > 0 && now() - k->since >= FLUSH_AFTER))
		flush(k);
	pthread_mutex_unlock(&k->lock);
}

/* With the lock held: this run's journal, begun when it first keeps. */
static void
journalbegin(struct kept *k)
{
	char path[PATH_MAX], host[256] = "";
	struct timespec t;

	clock_gettime(CLOCK_REALTIME, &t);
	gethostname(host, sizeof host - 1);
	host[strcspn(host, "/")] = '\0';
	snprintf(path, sizeof path, "%s/journal.%012lld.%09ld.%s.%ld.XXXXXX", k->dir,
	    (long long)t.tv_sec, t.tv_nsec, host, (long)getpid());
	if ((k->journal = mkstemp(path)) < 0)
		fatal(k->dir, strerror(errno));
	fcntl(k->journal, F_SETFD, FD_CLOEXEC);
}

/* A result, as resultwrite() gave it, onto the journal: one write, so
 * that a run killed leaves it whole, or none of it, or torn at the end,
 * where the entry's length and CRC tell it. */
static void
keep(struct kept *k, const char *rec, size_t n, int kind)
{
	char head[HEAD_MOST], *buf;
	size_t m, off;
	ssize_t w;
	struct timespec t;
	unsigned long crc = crc32(0, (const Bytef *)rec, (uInt)n);

	pthread_mutex_lock(&k->lock);
	if (k->journal < 0)
		journalbegin(k);
	/* Stamped as it is written: of this run's, in the order written. */
	clock_gettime(CLOCK_REALTIME, &t);
	m = snprintf(head, sizeof head, "%s%c %zu %08lx %lld.%09ld\n", entrymark,
	    kind == FAILED ? 'f' : 'r', n, crc, (long long)t.tv_sec, t.tv_nsec);
	buf = (char *)xrealloc(NULL, m + n);
	memcpy(buf, head, m);
	memcpy(buf + m, rec, n);
	for (off = 0; off < m + n; off += w)
		if ((w = write(k->journal, buf + off, m + n - off)) < 0 && errno != EINTR)
			fatal(k->dir, strerror(errno));
		else if (w < 0)
			w = 0;
	if (k->n++ == 0)
		k->since = now();
	pthread_mutex_unlock(&k->lock);
	free(buf);
	resultsflush(k, 1);
}

void
resultskeep(struct kept *k, const char *input, const char *made, const struct tally *t,
    const char *said, size_t saidlen, int status)
{
	char *rec = NULL;
	size_t n = 0;
	FILE *f;

	if ((f = open_memstream(&rec, &n)) == NULL)
		fatal("memory", strerror(errno));
	resultwrite(f, input, made, t, said, saidlen, status);
	if (fclose(f) != 0)
		fatal("memory", strerror(errno));
	if (n > RESULT_MOST)
		fatal(input, "its report is too large to keep");
	keep(k, rec, n, RESULT);
	free(rec);
}

/* The next "KEY LEN\n" line of f, and LEN bytes after it if more, onto
 * *rec: LEN, or -1 if f holds no such line. */
static long long
part(FILE *f, FILE *rec, const char *key, int more)
{
	char line[64], buf[65536];
	long long n;
	size_t k, want;
	int used;

	if (fgets(line, sizeof line, f) == NULL || sscanf(line, "%*s %lld%n", &n, &used) != 1 ||
	    strncmp(line, key, strlen(key)) != 0 || line[strlen(key)] != ' ' ||
	    line[used] != '\n' || n < 0 || n > RESULT_MOST)
		return -1;
	fputs(line, rec);
	for (want = more ? n : 0; want > 0; want -= k) {
		if ((k = fread(buf, 1, want < sizeof buf ? want : sizeof buf, f)) == 0)
			return -1;
		fwrite(buf, 1, k, rec);
	}
	return n;
}

int
resultsstore(struct kept *k, FILE *f)
{
	char *rec = NULL, line[sizeof magic];
	size_t n = 0;
	long long status = 0;
	FILE *r;
	int c, bad = 0;

	while (!bad && (c = getc(f)) != EOF) {
		ungetc(c, f);
		if ((r = open_memstream(&rec, &n)) == NULL)
			fatal("memory", strerror(errno));
		bad = fgets(line, sizeof line, f) == NULL || strcmp(line, magic) != 0;
		fputs(magic, r);
		/* The input's path, and the line feed after it. */
		bad = bad || part(f, r, "input", 1) < 0 || getc(f) != '\n';
		putc('\n', r);
		bad = bad || part(f, r, "made", 1) < 0 ||
		    (status = part(f, r, "status", 0)) < 0 || part(f, r, "said", 1) < 0 ||
		    part(f, r, "report", 1) < 0;
		if (fclose(r) != 0)
			fatal("memory", strerror(errno));
		bad = bad || n > RESULT_MOST;
		if (!bad)
			keep(k, rec, n, status == RESULT_FAILED ? FAILED : RESULT);
		free(rec);
		rec = NULL;
	}
	resultsflush(k, 0);
	return bad || ferror(f) ? -1 : 0;
}

int
resultsfailed(const char *dir, const char *input, char **said, size_t *saidlen)
{
	char *buf;
	const char *p, *end;
	int status;

	if (!opened(dir, input, FAILED, &buf, &p, &end, &status, said, saidlen))
		return 0;
	free(buf);
	return 1;
}

int
resultshas(const char *dir, const char *input)
{
	char path[PATH_MAX];

	if (lookup(indexof(dir), input, RESULT) != NULL)
		return 1;
	nameof(path, sizeof path, dir, input, RESULT);
	return access(path, F_OK) == 0;
}
