/*
 * A byte range of a URL with libcurl: a Range request, the bytes kept in
 * memory. A server that answers with the whole file (200) is read up to
 * the range's end and no further.
 */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <curl/curl.h>

#include "range.h"
#include "say.h"

#ifndef VERSION
#define VERSION "0"
#endif

enum {
	WAIT_MOST = 60,		/* seconds between tries, at most */
	STALLED = 60,		/* seconds with no byte, and the try fails */
	CONNECTING = 30,
};

struct ranged {
	long long from, n;	/* the range */
	long long at;		/* where the next byte of the body is in the file */
	char *data;
	long long got;
	long code;
	char reason[64];	/* of the status line */
	int whole;		/* the body is the whole file, not the range */
};

static size_t
header(char *p, size_t size, size_t n, void *arg)
{
	struct ranged *r = (struct ranged *)arg;
	char line[128], *c;

	n *= size;
	if (n > 5 && strncasecmp(p, "HTTP/", 5) == 0) {
		/* A response begins: redirects come before the file's. */
		snprintf(line, sizeof line, "%.*s", (int)(n < sizeof line ? n : sizeof line - 1), p);
		r->reason[0] = '\0';
		if (sscanf(line, "%*s %ld %63[^\r\n]", &r->code, r->reason) < 1)
			r->code = 0;
		/* The server's words go to a terminal: no control in them. */
		for (c = r->reason; *c != '\0'; c++)
			if ((unsigned char)*c < ' ' || *c == 0x7f)
				*c = '?';
		r->whole = r->code == 200;
		r->at = r->whole ? 0 : r->from;
	}
	return n;
}

static size_t
body(char *p, size_t size, size_t n, void *arg)
{
	struct ranged *r = (struct ranged *)arg;
	long long skip, take;

	n *= size;
	if (r->code / 100 != 2)
		return n;
	skip = r->at < r->from ? r->from - r->at : 0;
	if (skip > (long long)n)
		skip = n;
	take = (long long)n - skip;
	if (take > r->n - r->got)
		take = r->n - r->got;
	memcpy(r->data + r->got, p + skip, take);
	r->got += take;
	r->at += n;
	/* The whole file, past the range: enough. */
	return r->got == r->n && r->whole ? 0 : n;
}

/* Should a try that failed so be made again? */
static int
again(CURLcode rc, long code)
{
	if (rc == CURLE_OK || rc == CURLE_HTTP_RETURNED_ERROR)
		return code >= 500 || code == 408 || code == 429;
	return rc != CURLE_UNSUPPORTED_PROTOCOL && rc != CURLE_URL_MALFORMAT &&
	    rc != CURLE_PEER_FAILED_VERIFICATION && rc != CURLE_SSL_CACERT_BADFILE &&
	    rc != CURLE_SSL_CERTPROBLEM && rc != CURLE_COULDNT_RESOLVE_HOST;
}

int
rangefetch(const char *url, long long from, long long n, int retries, char **data,
    long long *got, char *why, size_t size)
{
	struct ranged r = {};
	char range[64], err[CURL_ERROR_SIZE];
	const char *ca;
	CURLcode rc;
	CURL *c;
	int tries, wait = 1;

	if ((c = curl_easy_init()) == NULL)
		fatal("libcurl", "cannot begin a transfer");
	r.from = from;
	r.n = n;
	r.data = (char *)xrealloc(NULL, n > 0 ? n : 1);
	snprintf(range, sizeof range, "%lld-%lld", from, from + n - 1);
	curl_easy_setopt(c, CURLOPT_URL, url);
	curl_easy_setopt(c, CURLOPT_RANGE, range);
	curl_easy_setopt(c, CURLOPT_USERAGENT, "tag_counter_site/" VERSION);
	curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
	curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
	curl_easy_setopt(c, CURLOPT_MAXREDIRS, 20L);
	curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, (long)CONNECTING);
	curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
	curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, (long)STALLED);
	curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
	curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, header);
	curl_easy_setopt(c, CURLOPT_HEADERDATA, &r);
	curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, body);
	curl_easy_setopt(c, CURLOPT_WRITEDATA, &r);
	if ((ca = getenv("CURL_CA_BUNDLE")) != NULL || (ca = getenv("SSL_CERT_FILE")) != NULL)
		curl_easy_setopt(c, CURLOPT_CAINFO, ca);
	if ((ca = getenv("SSL_CERT_DIR")) != NULL)
		curl_easy_setopt(c, CURLOPT_CAPATH, ca);
	for (tries = 1;; tries++) {
		r.got = 0;
		r.code = 0;
		err[0] = '\0';
		rc = curl_easy_perform(c);
		/* Stopped here once the range had come whole. */
		if (rc == CURLE_WRITE_ERROR && r.whole && r.got == r.n)
			rc = CURLE_OK;
		if (rc == CURLE_OK && (r.code / 100 == 2 || r.code == 416)) {
			/* 416: the file has none of the range. */
			curl_easy_cleanup(c);
			*data = r.data;
			*got = r.got;
			return RANGE_GOT;
		}
		if (tries > retries || !again(rc, r.code))
			break;
		sleep(wait);
		wait = wait * 2 > WAIT_MOST ? WAIT_MOST : wait * 2;
	}
	if (rc == CURLE_OK)
		snprintf(why, size, "%ld %s", r.code, r.reason);
	else
		snprintf(why, size, "%s", err[0] != '\0' ? err : curl_easy_strerror(rc));
	if (tries > 1)
		snprintf(why + strlen(why), size - strlen(why), " (after %d tries)", tries);
	curl_easy_cleanup(c);
	free(r.data);
	*data = NULL;
	*got = 0;
	return RANGE_LOST;
}
