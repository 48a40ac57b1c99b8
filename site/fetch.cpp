#include <curl/curl.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include "fetch.h"
#include "field.h"
#include "say.h"

#ifndef VERSION
#define VERSION "0"
#endif

enum {
	PIPE_SIZE = 1 << 20,
	WAIT_MOST = 60,		/* seconds between tries, at most */
	CONNECTING = 30,
	/* A try slower than SLOW bytes a second for STALLED seconds has
	 * stalled; a URL's tries take at most TRIES_A_RETRY times 1 +
	 * retries, and URL_TIME seconds, in all. Each may be set from the
	 * environment. */
	SLOW = 1000,
	STALLED = 60,
	TRIES_A_RETRY = 4,
	URL_TIME = 3600,
	HEADS_MOST = 32,	/* HEAD requests at once, of URLs kept */
};

struct fetch {
	CURL *c;
	pthread_t thread;
	const char *url;
	int rfd, wfd;
	int tries, retries;
	int all, allmost;	/* tries in all, and their ceiling */
	double began, timemost;	/* the first try's start, and the ceiling */
	int result;
	const struct tried *told;	/* whom to tell of bytes and waits */
	long long got;		/* bytes given to the reader */
	long long from;		/* where this try began */
	long long most;		/* the most bytes any try had come to */
	long long length;	/* of the file, -1 if not known */
	/* Of the response being read. */
	long code;
	int ranges;		/* the server offers byte ranges */
	int changed;		/* not the file the first response gave */
	char validator[256];	/* the first response's strong ETag, or Last-Modified */
	char reason[64];	/* of the status line */
	int gone;		/* the reader is */
	pthread_mutex_t lock;
	pthread_cond_t stop;
	int stopping;
	char why[CURL_ERROR_SIZE + 64];
	char err[CURL_ERROR_SIZE];
};

int
isurl(const char *path)
{
	return path != NULL && (strncasecmp(path, "http://", 7) == 0 ||
	    strncasecmp(path, "https://", 8) == 0);
}

void
fetchinit(void)
{
	CURLcode rc;

	if ((rc = curl_global_init(CURL_GLOBAL_DEFAULT)) != CURLE_OK)
		fatal("libcurl", curl_easy_strerror(rc));
}

/* The value of field name in the header line p[0, n), as field.h's
 * field() reads it, into v[size]: 1, or 0 if the line is another
 * field's. */
static int
fieldvalue(const char *p, size_t n, const char *name, char *v, size_t size)
{
	const char *value;
	int len;

	if (!field(p, n, name, &value, &len))
		return 0;
	if ((size_t)len >= size)
		len = size - 1;
	memcpy(v, value, len);
	v[len] = '\0';
	return 1;
}

static size_t
header(char *p, size_t size, size_t n, void *arg)
{
	struct fetch *f = (struct fetch *)arg;
	char v[256], line[128], *c;
	long long a, total;

	n *= size;
	if (n > 5 && strncasecmp(p, "HTTP/", 5) == 0) {
		/* A response begins (there may be several: redirects). */
		f->code = 0;
		f->reason[0] = '\0';
		snprintf(line, sizeof line, "%.*s", (int)(n < sizeof line ? n : sizeof line - 1), p);
		if (sscanf(line, "%*s %ld %63[^\r\n]", &f->code, f->reason) < 1)
			f->code = 0;
		/* Whether the server offers ranges is the whole file's answer
		 * to say; a part of it shows it does. */
		if (f->from == 0)
			f->ranges = 0;
		if (f->code == 206)
			f->ranges = 1;
		/* The server's words go to a terminal: no control in them. */
		for (c = f->reason; *c != '\0'; c++)
			if ((unsigned char)*c < ' ' || *c == 0x7f)
				*c = '?';
	} else if (fieldvalue(p, n, "Accept-Ranges", v, sizeof v)) {
		f->ranges = strstr(v, "bytes") != NULL;
	} else if (f->code / 100 != 2) {
		/* A redirect's fields are not the file's. */
	} else if (f->got == 0 && fieldvalue(p, n, "ETag", v, sizeof v)) {
		/* A weak one says nothing of the bytes. */
		if (strncmp(v, "W/", 2) != 0)
			snprintf(f->validator, sizeof f->validator, "%s", v);
	} else if (f->got == 0 && fieldvalue(p, n, "Last-Modified", v, sizeof v)) {
		if (f->validator[0] == '\0')
			snprintf(f->validator, sizeof f->validator, "%s", v);
	} else if (f->got == 0 && f->code == 200 && fieldvalue(p, n, "Content-Length", v, sizeof v)) {
		f->length = strtoll(v, NULL, 10);
	} else if (f->from > 0 && fieldvalue(p, n, "Content-Range", v, sizeof v)) {
		/* The rest of the same file, or it has changed. */
		if (sscanf(v, "bytes %lld-%*d/%lld", &a, &total) != 2 || a != f->got ||
		    (f->length >= 0 && total != f->length))
			f->changed = 1;
	}
	return n;
}

static size_t
body(char *p, size_t size, size_t n, void *arg)
{
	struct fetch *f = (struct fetch *)arg;
	size_t left = n * size;
	ssize_t k;

	/* Asked for the rest, given it all: not this try's to take. */
	if (f->changed || (f->from > 0 && f->code == 200))
		return 0;
	while (left > 0) {
		if ((k = write(f->wfd, p, left)) < 0) {
			if (errno == EINTR)
				continue;
			f->gone = 1;
			return 0;
		}
		p += k;
		left -= k;
		f->got += k;
	}
	if (f->told->came != NULL)
		f->told->came(f->told->arg, n * size);
	return n * size;
}

/* Is the reader gone? */
static int
stopped(struct fetch *f)
{
	return __atomic_load_n(&f->stopping, __ATOMIC_RELAXED);
}

/* A transfer stalled on its server ends as soon as the reader is gone. */
static int
progress(void *arg, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow)
{
	(void)dltotal;
	(void)dlnow;
	(void)ultotal;
	(void)ulnow;
	return stopped((struct fetch *)arg);
}

/* Wait before try number f->tries, longer each time: 0, or -1 if told
 * to stop meanwhile. */
static int
rest(struct fetch *f)
{
	struct timespec t;
	int s = f->tries < 7 ? 1 << (f->tries - 1) : WAIT_MOST, r = 0;
	char note[64];

	if (s > WAIT_MOST)
		s = WAIT_MOST;
	if (f->told->waiting != NULL) {
		snprintf(note, sizeof note, "trying again in %d s, try %d of %d", s, f->tries + 1,
		    f->retries + 1);
		f->told->waiting(f->told->arg, note);
	}
	clock_gettime(CLOCK_REALTIME, &t);
	t.tv_sec += s;
	pthread_mutex_lock(&f->lock);
	while (!stopped(f) && pthread_cond_timedwait(&f->stop, &f->lock, &t) == 0)
		;
	r = stopped(f) ? -1 : 0;
	pthread_mutex_unlock(&f->lock);
	if (f->told->waiting != NULL)
		f->told->waiting(f->told->arg, NULL);
	return r;
}

/* Is the failure one that trying again cannot mend? */
static int
final(CURLcode rc, long code)
{
	if (rc == CURLE_HTTP_RETURNED_ERROR)
		return code >= 400 && code < 500 && code != 408 && code != 429;
	return rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_URL_MALFORMAT ||
	    rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE ||
	    rc == CURLE_TOO_MANY_REDIRECTS || rc == CURLE_LOGIN_DENIED ||
	    rc == CURLE_REMOTE_ACCESS_DENIED ||
	    /* The name has no address: asked again, the resolver says so
	     * again. */
	    rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY;
}

/* Given up: why, and the result. */
static int
lost(struct fetch *f, CURLcode rc)
{
	if (rc == CURLE_HTTP_RETURNED_ERROR && f->reason[0] != '\0')
		snprintf(f->why, sizeof f->why, "%ld %s", f->code, f->reason);
	else if (rc == CURLE_HTTP_RETURNED_ERROR)
		snprintf(f->why, sizeof f->why, "HTTP status %ld", f->code);
	else
		snprintf(f->why, sizeof f->why, "%s", f->err[0] ? f->err : curl_easy_strerror(rc));
	if (f->tries > 1)
		snprintf(f->why + strlen(f->why), sizeof f->why - strlen(f->why),
		    " (after %d tries)", f->tries);
	return LOST;
}

static double
now(void)
{
	struct timespec t;

	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec + t.tv_nsec / 1e9;
}

/* Is the URL's ceiling reached? If not, the time the next try may take
 * is its own ceiling too. */
static int
ceiling(struct fetch *f)
{
	double left = f->timemost - (now() - f->began);

	if (f->all >= f->allmost || left <= 0) {
		snprintf(f->why, sizeof f->why, "%s (given up after %d %s in %.0f s)",
		    f->err[0] ? f->err : "not whole", f->all, f->all == 1 ? "try" : "tries",
		    now() - f->began);
		return 1;
	}
	curl_easy_setopt(f->c, CURLOPT_TIMEOUT_MS, (long)(left * 1000) + 1);
	return 0;
}

/* Tries until every byte came, or they are spent: the result. */
static int
transfer(struct fetch *f)
{
	struct curl_slist *h = NULL;
	char line[300];
	CURLcode rc;
	int again;

	for (;;) {
		if (f->tries > 0 && (ceiling(f) || rest(f) != 0)) {
			curl_slist_free_all(h);
			return f->why[0] != '\0' ? LOST : FETCHED;
		}
		if (ceiling(f)) {
			curl_slist_free_all(h);
			return LOST;
		}
		f->tries++;
		f->all++;
		f->err[0] = '\0';
		f->changed = 0;
		curl_easy_setopt(f->c, CURLOPT_RESUME_FROM_LARGE, (curl_off_t)f->got);
		curl_slist_free_all(h);
		h = NULL;
		if (f->got > 0 && f->validator[0] != '\0') {
			snprintf(line, sizeof line, "If-Range: %s", f->validator);
			h = curl_slist_append(h, line);
		}
		curl_easy_setopt(f->c, CURLOPT_HTTPHEADER, h);
		f->from = f->got;
		rc = curl_easy_perform(f->c);
		if (rc == CURLE_OK && !f->changed && !(f->from > 0 && f->code == 200))
			break;
		if (f->gone || stopped(f))
			break;
		/* No range, not the same file, or nothing to tell it by (a
		 * validator, the length): from the first byte. */
		again = f->got > 0 && (!f->ranges || f->validator[0] == '\0' || f->length < 0 ||
		    f->changed || rc == CURLE_RANGE_ERROR ||
		    (f->from > 0 && (f->code == 200 || f->code == 416)));
		if (!again && final(rc, f->code)) {
			curl_slist_free_all(h);
			return lost(f, rc);
		}
		/* Further than any try had come, and kept: a fresh count of
		 * tries. (A file begun again comes no further than before
		 * until it passes where it broke.) A try that stalled, below
		 * the floor, has its count all the same. */
		if (!again && f->got > f->most && rc != CURLE_OPERATION_TIMEDOUT)
			f->tries = 1;
		if (f->got > f->most)
			f->most = f->got;
		if (f->tries > f->retries) {
			curl_slist_free_all(h);
			return lost(f, rc);
		}
		if (again) {
			curl_slist_free_all(h);
			return AGAIN;
		}
	}
	curl_slist_free_all(h);
	return FETCHED;
}

static void *
fetching(void *arg)
{
	struct fetch *f = (struct fetch *)arg;
	sigset_t pipe;

	/* A reader gone is a failed write here, not a signal. */
	sigemptyset(&pipe);
	sigaddset(&pipe, SIGPIPE);
	pthread_sigmask(SIG_BLOCK, &pipe, NULL);
	f->result = transfer(f);
	close(f->wfd);
	return NULL;
}

/* The number in the environment's variable name, or def. */
static long
envnum(const char *name, long def)
{
	const char *s = getenv(name);
	char *end;
	long n;

	if (s == NULL || *s == '\0')
		return def;
	errno = 0;
	n = strtol(s, &end, 10);
	if (*s < '0' || *s > '9' || *end != '\0' || errno != 0 || n > 1L << 31)
		fatal(name, "not a number of 0 or more");
	return n;
}

/* The options of every try. */
static void
options(struct fetch *f)
{
	CURL *c = f->c;
	const char *ca;

	curl_easy_setopt(c, CURLOPT_URL, f->url);
	curl_easy_setopt(c, CURLOPT_USERAGENT, "tag_counter_site/" VERSION);
	curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
	curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
	curl_easy_setopt(c, CURLOPT_MAXREDIRS, 20L);
	curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
	curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, (long)CONNECTING);
	curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, envnum("TAG_COUNTER_SITE_LOW_SPEED", SLOW));
	curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, envnum("TAG_COUNTER_SITE_LOW_SPEED_TIME", STALLED));
	/* http and https alone, redirects too: no ftp, file or the like
	 * from a server's word. */
	curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
	curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
	curl_easy_setopt(c, CURLOPT_ERRORBUFFER, f->err);
	curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
	curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
	curl_easy_setopt(c, CURLOPT_XFERINFODATA, f);
	curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, header);
	curl_easy_setopt(c, CURLOPT_HEADERDATA, f);
	curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, body);
	curl_easy_setopt(c, CURLOPT_WRITEDATA, f);
	/* Where certificates are, as curl takes it. */
	if ((ca = getenv("CURL_CA_BUNDLE")) != NULL || (ca = getenv("SSL_CERT_FILE")) != NULL)
		curl_easy_setopt(c, CURLOPT_CAINFO, ca);
	if ((ca = getenv("SSL_CERT_DIR")) != NULL)
		curl_easy_setopt(c, CURLOPT_CAPATH, ca);
}

struct fetch *
fetchopen(const char *url, const struct tried *t, int retries, int *fd)
{
	struct fetch *f = (struct fetch *)xrealloc(NULL, sizeof *f);
	int p[2], err;

	memset(f, 0, sizeof *f);
	f->url = url;
	f->tries = t->tries;
	f->most = t->most;
	f->told = t;
	f->retries = retries;
	f->all = t->all;
	f->allmost = envnum("TAG_COUNTER_SITE_URL_TRIES", TRIES_A_RETRY * (retries + 1L));
	if (f->allmost < 1)
		f->allmost = 1;
	f->began = t->began != 0 ? t->began : now();
	f->timemost = envnum("TAG_COUNTER_SITE_URL_TIME", URL_TIME);
	f->length = -1;
	if (pipe2(p, O_CLOEXEC) != 0)
		fatal("a pipe", strerror(errno));
	fcntl(p[1], F_SETPIPE_SZ, PIPE_SIZE);
	f->rfd = *fd = p[0];
	f->wfd = p[1];
	if ((f->c = curl_easy_init()) == NULL)
		fatal("libcurl", "cannot begin a transfer");
	options(f);
	pthread_mutex_init(&f->lock, NULL);
	pthread_cond_init(&f->stop, NULL);
	if ((err = pthread_create(&f->thread, NULL, fetching, f)) != 0)
		fatal("a thread", strerror(err));
	return f;
}

int
fetchclose(struct fetch *f, struct tried *t, char *why, size_t n)
{
	char *c;
	int r;

	/* A reader that stopped early leaves the writer a broken pipe. */
	close(f->rfd);
	pthread_mutex_lock(&f->lock);
	__atomic_store_n(&f->stopping, 1, __ATOMIC_RELAXED);
	pthread_cond_signal(&f->stop);
	pthread_mutex_unlock(&f->lock);
	pthread_join(f->thread, NULL);
	curl_easy_cleanup(f->c);
	pthread_mutex_destroy(&f->lock);
	pthread_cond_destroy(&f->stop);
	r = f->result;
	t->tries = f->tries;
	t->most = f->most;
	t->all = f->all;
	t->began = f->began;
	snprintf(t->validator, sizeof t->validator, "%s", f->validator);
	t->length = f->length;
	if (r == LOST) {
		/* libcurl's words may hold a server's: no control in them. */
		for (c = f->why; *c != '\0'; c++)
			if ((unsigned char)*c < ' ' || *c == 0x7f)
				*c = '?';
		snprintf(why, n, "%s", f->why);
	}
	free(f);
	return r;
}

void
fetchmade(const struct tried *t, char *made, size_t n)
{
	*made = '\0';
	if (t->validator[0] != '\0' && t->length >= 0)
		snprintf(made, n, "validator %s, length %lld", t->validator, t->length);
	else if (t->validator[0] != '\0')
		snprintf(made, n, "validator %s", t->validator);
	else if (t->length >= 0)
		snprintf(made, n, "length %lld", t->length);
}

/* A HEAD request of url, made ready in f. */
static void
headbegin(struct fetch *f, const char *url)
{
	memset(f, 0, sizeof *f);
	f->length = -1;
	if ((f->c = curl_easy_init()) == NULL)
		fatal("libcurl", "cannot begin a transfer");
	f->url = url;
	options(f);
	curl_easy_setopt(f->c, CURLOPT_NOBODY, 1L);
	curl_easy_setopt(f->c, CURLOPT_NOPROGRESS, 1L);
	curl_easy_setopt(f->c, CURLOPT_TIMEOUT, (long)CONNECTING);
}

/* What f's HEAD request, ended with rc, tells: is the file still what
 * made[0, n) says? No answer to go by: what was kept stands. */
static int
headsame(struct fetch *f, CURLcode rc, const char *made, size_t n)
{
	struct tried t = {};
	char now[320];

	if (rc != CURLE_OK || f->code != 200)
		return 1;
	snprintf(t.validator, sizeof t.validator, "%s", f->validator);
	t.length = f->length;
	fetchmade(&t, now, sizeof now);
	return strlen(now) == n && memcmp(now, made, n) == 0;
}

int
fetchsame(const char *url, const char *made, size_t n)
{
	struct fetch f;
	CURLcode rc;
	int same;

	/* Nothing to tell it by: as it was. */
	if (n == 0)
		return 1;
	headbegin(&f, url);
	rc = curl_easy_perform(f.c);
	same = headsame(&f, rc, made, n);
	curl_easy_cleanup(f.c);
	return same;
}

void
fetchsameall(const char *const *urls, const char *const *made, const size_t *lens, int *same,
    long n)
{
	struct fetch *f;
	long which[HEADS_MOST], next = 0;
	int free_[HEADS_MOST], nfree = HEADS_MOST, k, left, still;
	CURLM *m;
	CURLMsg *msg;
	CURLcode rc;
	CURL *c;
	char *d;

	if ((m = curl_multi_init()) == NULL)
		fatal("libcurl", "cannot begin transfers");
	f = (struct fetch *)xrealloc(NULL, HEADS_MOST * sizeof *f);
	for (k = 0; k < HEADS_MOST; k++)
		free_[k] = HEADS_MOST - 1 - k;
	for (;;) {
		/* Nothing to tell it by: as it was. */
		for (; next < n && nfree > 0; next++) {
			same[next] = 1;
			if (lens[next] == 0)
				continue;
			k = free_[--nfree];
			which[k] = next;
			headbegin(&f[k], urls[next]);
			curl_easy_setopt(f[k].c, CURLOPT_PRIVATE, (void *)&f[k]);
			if (curl_multi_add_handle(m, f[k].c) != CURLM_OK)
				fatal("libcurl", "cannot begin a transfer");
		}
		if (nfree == HEADS_MOST)
			break;
		if (curl_multi_perform(m, &still) != CURLM_OK ||
		    curl_multi_poll(m, NULL, 0, 1000, NULL) != CURLM_OK)
			fatal("libcurl", "transfers failed");
		while ((msg = curl_multi_info_read(m, &left)) != NULL) {
			if (msg->msg != CURLMSG_DONE)
				continue;
			rc = msg->data.result;
			c = msg->easy_handle;
			curl_easy_getinfo(c, CURLINFO_PRIVATE, &d);
			k = (int)((struct fetch *)d - f);
			same[which[k]] = headsame(&f[k], rc, made[which[k]], lens[which[k]]);
			curl_multi_remove_handle(m, c);
			curl_easy_cleanup(c);
			free_[nfree++] = k;
		}
	}
	curl_multi_cleanup(m);
	free(f);
}
