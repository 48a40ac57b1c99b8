#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "fetch.h"
#include "report.h"
#include "results.h"
#include "say.h"

static const char magic[] = "tag_counter_site result 2\n";

enum {
	RESULT, TEMP, FAILED,
	RESULT_MOST = 1 << 30,	/* bytes of a kept file that are read, at most */
	FLUSH_MOST = 1000,	/* results not yet synced, at most */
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
slurp(const char *path, char **buf)
{
	struct stat st;
	long n = 0;
	ssize_t k;
	int fd;

	*buf = NULL;
	if ((fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) < 0)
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

/* The kept file of input, of kind, read whole into *buf: 1, its status
 * and what was said of it (malloc'd) taken, *p at what follows; else 0,
 * *buf freed: another input's (their paths' hashes met), not whole, or
 * made from the input as it was before a change. */
static int
opened(const char *dir, const char *input, int kind, char **buf, const char **p,
    const char **end, int *status, char **said, size_t *saidlen)
{
	char path[4096];
	const char *made;
	long long n, len = (long long)strlen(input), madelen = 0;

	nameof(path, sizeof path, dir, input, kind);
	if ((n = slurp(path, buf)) < 0)
		return 0;
	*p = *buf;
	*end = *buf + n;
	if (n >= (long)sizeof magic - 1 && memcmp(*p, magic, sizeof magic - 1) == 0 &&
	    (*p += sizeof magic - 1, sized(p, *end, "input") == len) &&
	    memcmp(*p, input, len) == 0 && (*p)[len] == '\n' &&
	    (*p += len + 1, (madelen = sized(p, *end, "made")) >= 0) &&
	    (made = *p, *p += madelen, kind == FAILED || same(input, made, madelen)) &&
	    (*status = (int)sized(p, *end, "status")) >= 0 &&
	    (n = sized(p, *end, "said")) >= 0) {
		*said = (char *)xrealloc(NULL, n + 1);
		memcpy(*said, *p, n);
		*saidlen = n;
		*p += n;
		return 1;
	}
	free(*buf);
	return 0;
}

int
resultsfind(const char *dir, const char *input, struct tally *t, char **said,
    size_t *saidlen, int *status)
{
	char *buf;
	const char *p, *end, *why;
	long long n;
	struct tally got = {};
	FILE *f;
	int found = 0;

	if (!opened(dir, input, RESULT, &buf, &p, &end, status, said, saidlen))
		return 0;
	if ((n = sized(&p, end, "report")) < 0 || p + n != end) {
		free(*said);
		*said = NULL;
		goto out;
	}
	if (n > 0) {
		if ((f = fmemopen((void *)p, n, "r")) == NULL)
			fatal("memory", strerror(errno));
		if (readreports(f, &got, 0, &why) != 0) {
			fclose(f);
			free(*said);
			*said = NULL;
			goto out;
		}
		fclose(f);
	}
	tallyadd(t, &got);
	found = 1;
out:
	tallyfree(&got);
	free(buf);
	return found;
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
	if ((k->fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0)
		fatal(dir, strerror(errno));
	pthread_mutex_init(&k->lock, NULL);
}

/* With the lock held: every result kept, and their names, on the disk. */
static void
flush(struct kept *k)
{
	if (k->n == 0)
		return;
	if (syncfs(k->fd) != 0 || fsync(k->fd) != 0)
		fatal(k->dir, strerror(errno));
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

/* A result, as resultwrite() gave it, into its file in the folder. */
static void
keep(struct kept *k, const char *input, const char *rec, size_t n, int kind)
{
	char temp[4096], path[4096];
	FILE *f;
	int fd;

	nameof(temp, sizeof temp, k->dir, input, TEMP);
	nameof(path, sizeof path, k->dir, input, kind);
	if ((fd = mkstemp(temp)) < 0 || (f = fdopen(fd, "wb")) == NULL)
		fatal(k->dir, strerror(errno));
	fwrite(rec, 1, n, f);
	/* Whole before it takes its name: a half one never counts. */
	if (fflush(f) != 0 || ferror(f) || fclose(f) != 0 || rename(temp, path) != 0) {
		unlink(temp);
		fatal(path, strerror(errno));
	}
	pthread_mutex_lock(&k->lock);
	if (k->n++ == 0)
		k->since = now();
	pthread_mutex_unlock(&k->lock);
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
	keep(k, input, rec, n, RESULT);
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
	    line[used] != '\n' || n < 0)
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
	char *rec = NULL, line[sizeof magic], *p, *input;
	size_t n = 0;
	long long len = 0, status = 0;
	FILE *r;
	int c, bad = 0;

	while (!bad && (c = getc(f)) != EOF) {
		ungetc(c, f);
		if ((r = open_memstream(&rec, &n)) == NULL)
			fatal("memory", strerror(errno));
		bad = fgets(line, sizeof line, f) == NULL || strcmp(line, magic) != 0;
		fputs(magic, r);
		/* The input's path, and the line feed after it. */
		bad = bad || (len = part(f, r, "input", 1)) < 0 || getc(f) != '\n';
		putc('\n', r);
		bad = bad || part(f, r, "made", 1) < 0 ||
		    (status = part(f, r, "status", 0)) < 0 || part(f, r, "said", 1) < 0 ||
		    part(f, r, "report", 1) < 0;
		if (fclose(r) != 0)
			fatal("memory", strerror(errno));
		if (!bad) {
			/* Its input's path names its file. */
			p = strchr(rec + sizeof magic - 1, '\n') + 1;
			input = strndup(p, len);
			if (input == NULL)
				fatal("memory", strerror(errno));
			keep(k, input, rec, n, status == RESULT_FAILED ? FAILED : RESULT);
			free(input);
		}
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

	nameof(path, sizeof path, dir, input, RESULT);
	return access(path, F_OK) == 0;
}
