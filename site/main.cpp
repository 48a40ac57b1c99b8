/*
 * tag_counter_site: count the tags of whole sites and crawls, every page
 * whole, on every core, with the program's own rule; through GNU parallel
 * on several machines (tag_counter_machines, which this runs).
 */
#include <errno.h>
#include <getopt.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "cdx.h"
#include "fetch.h"
#include "list.h"
#include "part.h"
#include "pool.h"
#include "progress.h"
#include "read.h"
#include "report.h"
#include "results.h"
#include "say.h"
#include "stats.h"
#include "status.h"

#ifndef VERSION
#define VERSION "0"
#endif
#ifndef MACHINES
#define MACHINES "tag_counter_machines"
#endif

enum {
	BATCH = 1 << 20,	/* text a batch takes: in the cache still */
	PIECE = 8 << 20,	/* text a piece for another machine takes */
	CORES_MOST = 4,		/* threads a core, at most */
	RETRIES = 5,		/* of a URL's transfer */
	MAXNAME = 16 << 20,	/* bytes of a name, by default */
};

static const char me[] = "tag_counter_site";

/* The options as given, those the machines' script is passed among them. */
struct opts {
	const char *jobs, *logins, *slf;
	const char *inputs, *base, *results, *retries, *part, *cdx, *maxname;
	int shared, pages, tsv, sum, follow, quiet, emit, expand;
	int json, stats, status, nglobs;
	const char *statsfile;
	/* As given, for the machines' script: --status=LIST, and each
	 * --include=GLOB and --exclude=GLOB in order. */
	const char *statusarg, **globs;
};

static void
usage(void)
{
	printf("Usage: %s [OPTION]... [PATH]...\n", me);
	fputs("Count the tags of every page under each PATH, with tag_counter's rule, and\n"
	    "print the report one run of tag_counter with room enough would give for\n"
	    "all of them.\n"
	    "\n"
	    "A PATH that is a folder stands for every file below it whose name ends in\n"
	    ".html, .htm, .xhtml, the same with .gz, .warc, .warc.gz, .warc.zst, .arc\n"
	    "or .arc.gz, in any case, in the byte order of their paths; links below it\n"
	    "are not followed unless -L. A file is read whatever its name; '-' is\n"
	    "standard input; an http:// or https:// URL is fetched as it is counted.\n"
	    "With no PATH, standard input is read as one stream of pages. gzip and\n"
	    "zstd are decompressed (zstd with the dictionary a crawl keeps in it); a\n"
	    "WARC or ARC file (a crawl) is known by its first record, and its pages\n"
	    "are its HTML responses and resources. Every page is counted whole: a\n"
	    "tab, NUL or Ctrl-Z is read as a space.\n"
	    "\n"
	    "      --include=GLOB     in folders, take the files GLOB names too; GLOB\n"
	    "                           names a file (or with a '/', a path below the\n"
	    "                           folder) as the shell does; may be given again\n"
	    "      --exclude=GLOB     in folders, leave out the files and folders GLOB\n"
	    "                           names; may be given again\n"
	    "  -i, --input-file=FILE  count the PATHs and URLs in FILE too, one a line\n"
	    "                           ('-' for standard input; gzip or not; blank\n"
	    "                           lines and '#' comments passed over)\n"
	    "  -B, --base=URL         put URL before each line of the list that is not\n"
	    "                           a URL or an absolute path\n"
	    "      --cdx=FILE         count only the records FILE names, each read alone\n"
	    "                           (a byte range of a URL): CDXJ, CDX, or CSV or TSV\n"
	    "                           with warc_filename, warc_record_offset and\n"
	    "                           warc_record_length ('-' for standard input)\n"
	    "      --retries=N        try a URL's transfer that fails N times more, from\n"
	    "                           where it broke if the server can (default: 5)\n"
	    "      --results=DIR      keep each input's report in DIR as it is done;\n"
	    "                           with DIR from a run before, count only the\n"
	    "                           inputs it lacks, and report on them all\n"
	    "      --status=LIST      of crawls, count only the responses whose HTTP\n"
	    "                           status is in LIST: codes and classes, as in\n"
	    "                           200, 2xx or 200,304 (default: any status)\n"
	    "      --part=K/N         count only the K-th of N shares of the inputs, the\n"
	    "                           same from run to run (a task of a job array)\n"
	    "      --max-name=SIZE    leave out, and name, each tag name longer than\n"
	    "                           SIZE bytes (K, M, G: KiB, MiB, GiB; from 1M to\n"
	    "                           1G; default: 16M)\n"
	    "      --pages            give, for each name, the pages it is met in\n"
	    "      --tsv              print tab-separated values: a header line, then\n"
	    "                           name, count (and pages), every line ended by a\n"
	    "                           line feed; a CR in a name is \\r, a backslash \\\\\n"
	    "      --json             print JSON Lines: {\"name\": NAME, \"count\": N}, and\n"
	    "                           \"pages\": N with --pages, one a line; a NAME not\n"
	    "                           UTF-8 is {\"bytes\": BASE64}\n"
	    "      --stats            after the report, give the run's totals on\n"
	    "                           standard error: inputs, records, pages, bytes,\n"
	    "                           names and time\n"
	    "      --stats=FILE       write them to FILE instead, as a line of TSV\n"
	    "      --sum [FILE]...    add up the reports in each FILE (standard input\n"
	    "                           with none, or '-'), in order: tag_counter's or\n"
	    "                           this program's, in any of its forms\n"
	    "  -j, --jobs=N           use N threads (default: one a core; at most four a\n"
	    "                           core), or run N jobs at once on each machine\n"
	    "  -L, --follow           follow links in folders, each page counted once a\n"
	    "                           path it is met by; a loop is named, not gone round\n"
	    "  -q, --quiet            show no progress on a terminal\n"
	    "  -S, --sshlogin=LOGINS  count on these machines, through GNU parallel (its\n"
	    "                           --sshlogin; ':' is this one)\n"
	    "      --sshloginfile=FILE\n"
	    "                         the same, from FILE, a login a line\n"
	    "      --shared           the PATHs are at the same paths on those machines:\n"
	    "                           each reads and counts files of its own, and only\n"
	    "                           the reports come back\n"
	    "  -h, --help             display this help and exit\n"
	    "      --version          output version information and exit\n"
	    "\n"
	    "Exit status: 0 when every page was counted, 1 when anything was not or a\n"
	    "PATH holds no page (each is named on standard error), 2 on wrong use.\n", stdout);
	exit(0);
}

[[noreturn]] static void
wrong(const char *fmt, const char *arg)
{
	fprintf(stderr, "%s: ", me);
	fprintf(stderr, fmt, arg);
	fprintf(stderr, "\nTry '%s --help' for more information.\n", me);
	exit(2);
}

/* Through GNU parallel, on other machines: the script beside this
 * program, or where it is installed. */
[[noreturn]] static void
machines(char **argv)
{
	static const char *const where[] = { "/" MACHINES, "/../libexec/tag-counter/" MACHINES };
	char self[PATH_MAX], path[PATH_MAX + 64];
	ssize_t n;
	unsigned i;

	if ((n = readlink("/proc/self/exe", self, sizeof self - 1)) < 0)
		fatal("/proc/self/exe", strerror(errno));
	self[n] = '\0';
	setenv("TAG_COUNTER_SITE", self, 1);
	*strrchr(self, '/') = '\0';
	for (i = 0; i < sizeof where / sizeof *where; i++) {
		snprintf(path, sizeof path, "%s%s", self, where[i]);
		if (access(path, X_OK) == 0) {
			execv(path, argv);
			fatal(path, strerror(errno));
		}
	}
	fatal(MACHINES, "not found beside the program");
}

/* NUL-ended paths from f, into l: each a file as it is, or with expand,
 * each a PATH. 1 when a folder could not be read whole. */
static int
pathsin(struct list *l, int expand, FILE *f)
{
	char *p = NULL;
	size_t size = 0;
	ssize_t n;
	int bad = 0;

	while ((n = getdelim(&p, &size, '\0', f)) > 0) {
		if (p[n - 1] == '\0')
			n--;
		p[n] = '\0';
		if (n == 0)
			continue;
		if (expand)
			bad |= listpath(l, p);
		else
			listadd(l, p);
	}
	free(p);
	return bad;
}

/* Another machine lists the files of the PATHs on standard input, each
 * with its size, for batches, into l (its globs given): 3 when a folder
 * could not be read whole. */
static int
listing(struct list *l)
{
	struct stat st;
	long i;
	int bad = pathsin(l, 1, stdin);

	for (i = 0; i < l->n; i++)
		/* A URL is taken to be a batch of its own; an index's records,
		 * the bytes they span. */
		printf("%lld %s%c", cdxsize(l->paths[i]) >= 0 ? cdxsize(l->paths[i]) :
		    isurl(l->paths[i]) ? 1LL << 40 : l->paths[i] != NULL &&
		    stat(l->paths[i], &st) == 0 ? (long long)st.st_size : 0LL,
		    l->paths[i] ? l->paths[i] : "-", 0);
	listfree(l);
	if (fflush(stdout) != 0)
		fatal("standard output", strerror(errno));
	return bad ? 3 : 0;
}

/* The PATHs, then the list's, each ended by a NUL, for the machines'
 * script: 0, or 3 when a line of the list was left out (and said). */
static int
pathsout(const struct opts *o, char **paths, int n)
{
	struct list l = {};
	long i;
	int bad = 0;

	for (i = 0; i < n; i++)
		listadd(&l, paths[i]);
	if (o->inputs != NULL)
		bad = listfile(&l, o->inputs, o->base, 0);
	if (o->cdx != NULL)
		bad = cdxlist(&l, o->cdx, o->base);
	for (i = 0; i < l.n; i++)
		printf("%s%c", l.paths[i] ? l.paths[i] : "-", 0);
	listfree(&l);
	if (fflush(stdout) != 0)
		fatal("standard output", strerror(errno));
	return bad ? 3 : 0;
}

/* Of the files listed on standard input, each "SIZE PATH" and a NUL as
 * --list gives them, those with no report kept in dir, as they were. */
static int
pending(const char *dir)
{
	struct tally t = {};
	char **lines = NULL, **paths = NULL, *p = NULL, *said;
	size_t size = 0, saidlen;
	ssize_t n;
	long k = 0, i;
	int st;

	while ((n = getdelim(&p, &size, '\0', stdin)) > 0) {
		if (memchr(p, ' ', n) == NULL)
			continue;
		lines = (char **)xrealloc(lines, (k + 1) * sizeof *lines);
		paths = (char **)xrealloc(paths, (k + 1) * sizeof *paths);
		lines[k] = (char *)xrealloc(NULL, n + 1);
		memcpy(lines[k], p, n);
		lines[k][n] = '\0';
		paths[k] = strchr(lines[k], ' ') + 1;
		k++;
	}
	free(p);
	/* The URLs among them asked at once whether they changed. */
	for (i = 0; i < k; i++)
		if (isurl(paths[i])) {
			fetchinit();
			break;
		}
	resultsahead(dir, paths, k);
	for (i = 0; i < k; i++) {
		if (resultsfind(dir, paths[i], &t, &said, &saidlen, &st)) {
			free(said);
			tallyclear(&t);
		} else {
			fwrite(lines[i], 1, strlen(paths[i]) + (paths[i] - lines[i]) + 1, stdout);
		}
		free(lines[i]);
	}
	free(lines);
	free(paths);
	tallyfree(&t);
	if (fflush(stdout) != 0)
		fatal("standard output", strerror(errno));
	return 0;
}

/* An input whose report was not kept: what was said of it where it was
 * left out, or that it was counted on no machine. */
static void
unkept(struct say *sy, struct pages *pg, const char *path, const struct reading *how)
{
	char *said;
	size_t n;

	(void)pg;
	if (path != NULL && resultsfailed(how->results, path, &said, &n)) {
		fwrite(said, 1, n, sy->out);
		free(said);
		sy->status = 1;
	} else {
		say(sy, "", "%s", "counted on no machine");
	}
	sy->failed = 1;
}

/* The form of the report the options ask for. */
static int
formof(const struct opts *o)
{
	return o->json ? REPORT_JSON : o->tsv ? REPORT_TSV : REPORT_PLAIN;
}

/* Print the report, checked. */
static int
reported(const struct tally *t, int pages, int form)
{
	if (report(t, pages, form, stdout) != 0 || fclose(stdout) != 0) {
		fprintf(stderr, "%s: cannot write the report: %s\n", me, strerror(errno));
		return 1;
	}
	return 0;
}

/* Add the reports in f, named name, to t: 0, or 1 (said). */
static int
summed(FILE *f, const char *name, struct tally *t, int pages)
{
	const char *why;
	long bad;

	if ((bad = readreports(f, t, pages, &why)) != 0)
		fprintf(stderr, "%s: %s: line %ld: %s\n", me, name, bad, why);
	else if (ferror(f))
		fprintf(stderr, "%s: %s: %s\n", me, name, strerror(errno));
	else
		return 0;
	return 1;
}

/* The reports in the files, or on standard input with none, added up:
 * nothing is given if any of them cannot be read whole. */
static int
summing(int pages, int form, char **files, int n)
{
	struct tally t = {};
	struct stat st;
	const char *why;
	FILE *f;
	int i, bad = 0;

	if (n == 0)
		bad = summed(stdin, "standard input", &t, pages);
	for (i = 0; i < n && !bad; i++) {
		if (strcmp(files[i], "-") == 0) {
			bad = summed(stdin, "standard input", &t, pages);
		} else if (stat(files[i], &st) == 0 && S_ISDIR(st.st_mode)) {
			/* A --results folder: the reports it keeps. */
			if ((why = resultssum(files[i], &t, pages)) != NULL) {
				fprintf(stderr, "%s: %s: %s\n", me, files[i], why);
				bad = 1;
			}
		} else if ((f = fopen(files[i], "r")) == NULL) {
			fprintf(stderr, "%s: %s: %s\n", me, files[i], strerror(errno));
			bad = 1;
		} else {
			bad = summed(f, files[i], &t, pages);
			fclose(f);
		}
	}
	if (!bad)
		bad = reported(&t, pages, form);
	tallyfree(&t);
	return bad;
}

/* The totals, after the report: on standard error, or in file as TSV. */
static int
statsgiven(struct stats *st, const char *file)
{
	FILE *f;

	if (file == NULL) {
		if (statsshow(st, stderr) == 0)
			return 0;
		file = "standard error";
	} else if ((f = fopen(file, "w")) != NULL) {
		if (statstsv(st, f) == 0 && fclose(f) == 0)
			return 0;
	}
	fprintf(stderr, "%s: %s: %s\n", me, file, strerror(errno));
	return 1;
}

/* Seconds since t. */
static double
secssince(const struct timespec *t)
{
	struct timespec now;

	clock_gettime(CLOCK_MONOTONIC, &now);
	return now.tv_sec - t->tv_sec + (now.tv_nsec - t->tv_nsec) / 1e9;
}

/* "--name=arg", as the option was given, for the machines' script. */
static const char *
given(const char *name, const char *arg)
{
	char *s = (char *)xrealloc(NULL, strlen(name) + strlen(arg) + 1);

	return strcat(strcpy(s, name), arg);
}

/* A glob of --include (or --exclude) for folders. */
static void
globadd(struct list *l, int include, const char *glob)
{
	const char ***v = include ? &l->include : &l->exclude;
	int *n = include ? &l->ninclude : &l->nexclude;

	*v = (const char **)xrealloc(*v, (*n + 1) * sizeof **v);
	(*v)[(*n)++] = glob;
}

/* A count of a URL's retries: 0 or more. */
static int
retriesof(const char *s)
{
	char *end;
	long n;

	errno = 0;
	n = strtol(s, &end, 10);
	if (*s < '0' || *s > '9' || *end != '\0' || errno != 0 || n > 1000)
		wrong("invalid number of retries: '%s'", s);
	return n;
}

/* A size in bytes, with K, M or G for KiB, MiB, GiB: from least to 1 GiB,
 * the longest line a report is read with. */
static long
sizearg(const char *s, long least)
{
	char *end;
	double n;
	int shift = 0;

	errno = 0;
	n = strtod(s, &end);
	if (*end == 'K' || *end == 'k')
		shift = 10;
	else if (*end == 'M' || *end == 'm')
		shift = 20;
	else if (*end == 'G' || *end == 'g')
		shift = 30;
	if (shift != 0)
		end++;
	n *= (double)(1L << shift);
	if (*s < '0' || *s > '9' || *end != '\0' || errno != 0 || n < least || n > (double)(1L << 30))
		wrong("invalid size: '%s'", s);
	return (long)n;
}

/* A count of jobs, a positive number. */
static int
jobsof(const char *s)
{
	char *end;
	long n;

	errno = 0;
	n = strtol(s, &end, 10);
	if (*s < '0' || *s > '9' || *end != '\0' || n < 1 || errno != 0 || n > INT_MAX)
		wrong("invalid number of jobs: '%s'", s);
	return n;
}

/* A folder of kept reports is held to the options it was begun with that
 * change what a report holds: a report kept under another --status or
 * --max-name would be taken as this run's. */
static void
heldto(const char *dir, const unsigned char *status, long maxname)
{
	char how[STATUS_CODES * 8 + 64], was[sizeof how];
	size_t n = 0;
	int c, d;

	n += snprintf(how + n, sizeof how - n, "status");
	for (c = 0; status != NULL && c < STATUS_CODES; c = d) {
		for (d = c; d < STATUS_CODES && status[d]; d++)
			;
		if (d - c > 1)
			n += snprintf(how + n, sizeof how - n, " %d-%d", c, d - 1);
		else if (d > c)
			n += snprintf(how + n, sizeof how - n, " %d", c);
		d += d == c;
	}
	if (status == NULL)
		n += snprintf(how + n, sizeof how - n, " any");
	snprintf(how + n, sizeof how - n, "; max-name %ld\n", maxname);
	if (resultsmadeas(dir, how, was, sizeof was) != 0) {
		was[strcspn(was, "\n")] = '\0';
		wrong("--results: the folder holds reports made with %s: give the same, or another "
		    "folder", was);
	}
}

/* The arguments the machines' script takes: the options it knows, then
 * the PATHs. What it does not know, the text's cutter here is told
 * through the environment. */
static char **
forwarded(const struct opts *o, char *argv0, char **paths, int npaths)
{
	/* argv0, every option below with its value, "--", the PATHs, NULL. */
	char **v = (char **)xrealloc(NULL, (npaths + o->nglobs + 32) * sizeof *v);
	int n = 0, i;

	v[n++] = argv0;
	if (o->jobs != NULL) {
		v[n++] = (char *)"-j";
		v[n++] = (char *)o->jobs;
	}
	if (o->logins != NULL) {
		v[n++] = (char *)"-S";
		v[n++] = (char *)o->logins;
	}
	if (o->slf != NULL) {
		v[n++] = (char *)"--sshloginfile";
		v[n++] = (char *)o->slf;
	}
	if (o->shared)
		v[n++] = (char *)"--shared";
	if (o->pages)
		v[n++] = (char *)"--pages";
	if (o->tsv)
		v[n++] = (char *)"--tsv";
	if (o->json)
		v[n++] = (char *)"--json";
	if (o->status)
		v[n++] = (char *)o->statusarg;
	for (i = 0; i < o->nglobs; i++)
		v[n++] = (char *)o->globs[i];
	if (o->inputs != NULL) {
		v[n++] = (char *)"-i";
		v[n++] = (char *)o->inputs;
	}
	if (o->base != NULL) {
		v[n++] = (char *)"-B";
		v[n++] = (char *)o->base;
	}
	if (o->retries != NULL) {
		v[n++] = (char *)"--retries";
		v[n++] = (char *)o->retries;
	}
	if (o->results != NULL) {
		v[n++] = (char *)"--results";
		v[n++] = (char *)o->results;
	}
	if (o->part != NULL) {
		v[n++] = (char *)"--part";
		v[n++] = (char *)o->part;
	}
	if (o->cdx != NULL) {
		v[n++] = (char *)"--cdx";
		v[n++] = (char *)o->cdx;
	}
	if (o->maxname != NULL) {
		v[n++] = (char *)"--max-name";
		v[n++] = (char *)o->maxname;
	}
	v[n++] = (char *)"--";
	for (i = 0; i < npaths; i++)
		v[n++] = paths[i];
	v[n] = NULL;
	if (o->follow || o->quiet)
		setenv("TAG_COUNTER_SITE_CUT", o->follow ? o->quiet ? "Lq" : "L" : "q", 1);
	return v;
}

int
main(int argc, char *argv[])
{
	enum { PAGES = 256, TSV, JSON, STATS, STATUS, INCLUDE, EXCLUDE, SUM, SLF, SHARED,
		RETRIES_OPT, RESULTS, PART, CDX, LIST, BATCH_OPT, CUT,
		TEXT, PATHS, EMIT, STORE, PENDING, KEPT, EXPAND, HELP, VERSION_OPT, MAXNAME_OPT };
	static const struct option longs[] = {
		{ "jobs", required_argument, NULL, 'j' },
		{ "follow", no_argument, NULL, 'L' },
		{ "quiet", no_argument, NULL, 'q' },
		{ "sshlogin", required_argument, NULL, 'S' },
		{ "sshloginfile", required_argument, NULL, SLF },
		{ "slf", required_argument, NULL, SLF },
		{ "shared", no_argument, NULL, SHARED },
		{ "pages", no_argument, NULL, PAGES },
		{ "tsv", no_argument, NULL, TSV },
		{ "json", no_argument, NULL, JSON },
		{ "stats", optional_argument, NULL, STATS },
		{ "status", required_argument, NULL, STATUS },
		{ "include", required_argument, NULL, INCLUDE },
		{ "exclude", required_argument, NULL, EXCLUDE },
		{ "sum", no_argument, NULL, SUM },
		{ "input-file", required_argument, NULL, 'i' },
		{ "base", required_argument, NULL, 'B' },
		{ "retries", required_argument, NULL, RETRIES_OPT },
		{ "results", required_argument, NULL, RESULTS },
		{ "part", required_argument, NULL, PART },
		{ "cdx", required_argument, NULL, CDX },
		{ "max-name", required_argument, NULL, MAXNAME_OPT },
		{ "help", no_argument, NULL, HELP },
		{ "version", no_argument, NULL, VERSION_OPT },
		/* Between machines: see tag_counter_machines. */
		{ "list", no_argument, NULL, LIST },
		{ "batch", no_argument, NULL, BATCH_OPT },
		{ "cut", no_argument, NULL, CUT },
		{ "text", no_argument, NULL, TEXT },
		{ "paths", no_argument, NULL, PATHS },
		{ "emit", no_argument, NULL, EMIT },
		{ "store", no_argument, NULL, STORE },
		{ "pending", no_argument, NULL, PENDING },
		{ "kept", no_argument, NULL, KEPT },
		{ "expand", no_argument, NULL, EXPAND },
		{ NULL, 0, NULL, 0 },
	};
	/* Held to the end, whichever way the run ends. */
	static unsigned char statuses[STATUS_CODES];
	static struct list l;
	static struct opts o;
	struct run r = {};
	struct reading how = {};
	struct timespec began;
	struct part share = {};
	long first = 0;
	struct kept kept;
	long cores = sysconf(_SC_NPROCESSORS_ONLN);
	const char *cut;
	struct stat st;
	FILE *paths;
	int c, i, part = 0, bad = 0, failed;

	clock_gettime(CLOCK_MONOTONIC, &began);
	if (cores < 1)
		cores = 1;
	r.jobs = cores;
	r.maxname = MAXNAME;
	how.retries = RETRIES;
	opterr = 0;
	while ((c = getopt_long(argc, argv, "+j:LqS:i:B:h", longs, NULL)) != -1) {
		switch (c) {
		case 'j':	r.jobs = jobsof(o.jobs = optarg); break;
		case 'L':	o.follow = 1; break;
		case 'q':	o.quiet = 1; break;
		case 'S':	o.logins = optarg; break;
		case SLF:	o.slf = optarg; break;
		case SHARED:	o.shared = 1; break;
		case PAGES:	o.pages = 1; break;
		case TSV:	o.tsv = 1; break;
		case JSON:	o.json = 1; break;
		case STATS:
			o.stats = 1;
			o.statsfile = optarg;
			break;
		case STATUS:
			if (statuslist(optarg, statuses) != 0)
				wrong("invalid list of HTTP statuses: '%s'", optarg);
			how.status = statuses;
			o.status = 1;
			o.statusarg = given("--status=", optarg);
			break;
		case INCLUDE: case EXCLUDE:
			globadd(&l, c == INCLUDE, optarg);
			o.globs = (const char **)xrealloc(o.globs, (o.nglobs + 1) * sizeof *o.globs);
			o.globs[o.nglobs++] = given(c == INCLUDE ? "--include=" : "--exclude=", optarg);
			break;
		case SUM:	o.sum = 1; break;
		case 'i':	o.inputs = optarg; break;
		case 'B':	o.base = optarg; break;
		case RETRIES_OPT:
			how.retries = retriesof(o.retries = optarg);
			break;
		case RESULTS:	o.results = optarg; break;
		case CDX:	o.cdx = optarg; break;
		case PART:
			if (partof(o.part = optarg, &share) != 0)
				wrong("invalid part: '%s' (K/N, K from 1 to N)", optarg);
			break;
		case MAXNAME_OPT:
			r.maxname = sizearg(o.maxname = optarg, BATCH);
			break;
		case 'h': case HELP:
			usage();
			break;
		case VERSION_OPT:
			printf("%s (tag_counter) %s\n", me, VERSION);
			return 0;
		case EMIT:	o.emit = 1; break;
		case EXPAND:	o.expand = 1; break;
		case LIST: case BATCH_OPT: case CUT: case TEXT: case PATHS:
		case STORE: case PENDING: case KEPT:
			part = c;
			break;
		case ':':
			wrong("option '%s' requires an argument", argv[optind - 1]);
		default:
			wrong("unrecognized option '%s'", argv[optind - 1]);
		}
	}
	if (o.shared && o.logins == NULL && o.slf == NULL)
		wrong("%s", "--shared needs -S or --sshloginfile");
	if (o.tsv && o.json)
		wrong("%s", "--tsv and --json are not taken together");
	if (o.sum && o.stats)
		wrong("%s", "--stats is not taken with --sum");
	if (o.sum)
		return summing(o.pages, formof(&o), argv + optind, argc - optind);
	if (o.results != NULL && stat(o.results, &st) == 0 && !S_ISDIR(st.st_mode))
		wrong("--results: '%s' is not a folder", o.results);
	if (o.results != NULL && part == 0)
		heldto(o.results, how.status, r.maxname);
	/* The totals are this machine's: the others' are not brought back. */
	if ((o.logins != NULL || o.slf != NULL) && part == 0 && o.stats)
		wrong("%s", "--stats is not taken with -S");
	if (o.cdx != NULL && (o.logins != NULL || o.slf != NULL) && !o.shared)
		wrong("%s", "--cdx with -S needs --shared: each machine fetches its own records");
	if (o.cdx != NULL && part == 0 && (optind < argc || o.inputs != NULL))
		wrong("%s", "--cdx takes no PATH nor -i: the index names the files");
	if (o.part != NULL && part == 0 && optind == argc && o.inputs == NULL && o.cdx == NULL)
		wrong("%s", "--part needs PATHs or -i: a stream is not shared out");
	if ((o.logins != NULL || o.slf != NULL) && part == 0) {
		/* The other machines list the files there. */
		if (o.follow && o.shared)
			wrong("%s", "-L is not taken with --shared");
		if (!o.shared && o.results != NULL)
			wrong("%s", "--results with -S needs --shared");
		machines(forwarded(&o, argv[0], argv + optind, argc - optind));
	}
	if (part == CUT && (cut = getenv("TAG_COUNTER_SITE_CUT")) != NULL) {
		o.follow = strchr(cut, 'L') != NULL;
		o.quiet = strchr(cut, 'q') != NULL;
	}
	if (o.quiet)
		progressoff();
	l.follow = o.follow;
	if (part == LIST)
		return listing(&l);
	if (part == PATHS)
		return pathsout(&o, argv + optind, argc - optind);
	if ((part == STORE || part == PENDING || part == KEPT) && o.results == NULL)
		wrong("%s", "--store, --pending and --kept need --results");
	if (part == STORE) {
		resultsbegin(&kept, o.results);
		if (resultsstore(&kept, stdin) != 0) {
			fprintf(stderr, "%s: standard input: not a report kept\n", me);
			return 1;
		}
		return 0;
	}
	if (part == PENDING)
		return pending(o.results);
	if (r.jobs > CORES_MOST * cores) {
		fprintf(stderr, "%s: %s jobs: %ld, %d a core, are enough\n", me, o.jobs,
		    CORES_MOST * cores, CORES_MOST);
		r.jobs = CORES_MOST * cores;
	}
	if (part == BATCH_OPT || part == KEPT) {
		pathsin(&l, 0, stdin);
	} else if (part == CUT && o.expand) {
		/* The machines' script gives them on descriptor 3. */
		if ((paths = fdopen(3, "r")) == NULL)
			fatal("descriptor 3", strerror(errno));
		bad |= pathsin(&l, 1, paths);
		fclose(paths);
	} else if (o.cdx != NULL && part == 0) {
		bad |= cdxlist(&l, o.cdx, o.base);
	} else if ((optind == argc && o.inputs == NULL) || part == TEXT) {
		listadd(&l, NULL);
	} else {
		for (i = optind; i < argc; i++)
			bad |= listpath(&l, argv[i]);
		if (o.inputs != NULL)
			bad |= listfile(&l, o.inputs, o.base, 1);
	}
	partrange(&share, l.n, &first, &r.ninputs);
	r.paths = l.paths + first;
	r.batch = BATCH;
	how.plain = part == TEXT;
	how.threads = r.jobs;
	r.how = &how;
	/* Another machine's batch of records is named by the index here. */
	if (o.cdx != NULL)
		how.index = strcmp(o.cdx, "-") == 0 ? "standard input" : o.cdx;
	r.read = part == KEPT ? unkept : how.index != NULL ? cdxread : readpath;
	how.results = o.results;
	for (i = 0; i < r.ninputs; i++)
		if (isurl(r.paths[i]))
			r.whole = 1;
	/* This machine would fetch them, and could not take back the text
	 * of a transfer begun again once it has gone out. */
	if (part == CUT && r.whole)
		wrong("%s", "URLs with -S need --shared: each machine fetches its own");
	if (r.whole)
		fetchinit();
	/* A record is counted whole, or not at all. */
	if (how.index != NULL)
		r.whole = 1;
	if ((r.results = o.results) != NULL) {
		resultsbegin(&kept, o.results);
		r.kept = &kept;
		r.whole = 1;
	}
	if (part == CUT) {
		r.joined = stdout;
		r.batch = PIECE;
	}
	/* A name no longer than a batch is counted within it; the text cut
	 * for other machines is counted a piece at a time there, so the
	 * cutter and the counters take one bound, a piece's at least. */
	if (r.maxname < (part == CUT || part == TEXT ? (long)PIECE : r.batch))
		r.maxname = part == CUT || part == TEXT ? (long)PIECE : r.batch;
	if (part == BATCH_OPT && o.emit) {
		r.emit = stdout;
		r.whole = 1;
	}
	if (r.results != NULL)
		resultsahead(r.results, r.paths, r.ninputs);
	if (r.ninputs > 0)
		runall(&r);
	if (part == CUT || r.emit != NULL) {
		tallyfree(&r.total);
		listfree(&l);
		if (fclose(stdout) != 0) {
			fprintf(stderr, "%s: standard output: %s\n", me, strerror(errno));
			return 2;
		}
		/* What each input's report said went with it. */
		return r.emit != NULL ? 0 : r.status | bad;
	}
	failed = reported(&r.total, o.pages, formof(&o));
	if (o.stats && part == 0) {
		r.stats.names = r.total.n;
		r.stats.secs = secssince(&began);
		failed |= statsgiven(&r.stats, o.statsfile);
	}
	tallyfree(&r.total);
	listfree(&l);
	if (failed)
		return 1;
	/* A batch counted for another machine has its report: what it left
	 * out was said, and its part is done. */
	if (part == BATCH_OPT)
		return 0;
	return r.status | bad;
}
