/*
 * Writes tag names as JSON values and reads report lines back into bytes. jsonname gives a name as
 * a JSON string when jansson accepts it as UTF-8, and otherwise as {"bytes": BASE64} through
 * base64. jsonline turns either form back into bytes, using unbase64 for the second, and takes
 * "count" (required) and "pages" (optional) as integers not below 0.
 */
#include <stdlib.h>
#include <string.h>

#include <jansson.h>

#include "json.h"
#include "tally.h"

// unbase64 finds each character here with strchr, so a character's index is its 6-bit value.
static const char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

static void
base64(const unsigned char *p, size_t n, FILE *out)
{
	unsigned long v;
	size_t i;

	// Three bytes make four characters. A tail of one byte ends in "==", and a tail of two bytes
	// ends in "=". For example, n = 4 gives one group, then one byte and "==".
	for (i = 0; i + 2 < n; i += 3) {
		v = (unsigned long)p[i] << 16 | p[i + 1] << 8 | p[i + 2];
		putc(b64[v >> 18], out);
		putc(b64[v >> 12 & 63], out);
		putc(b64[v >> 6 & 63], out);
		putc(b64[v & 63], out);
	}
	if (i == n)
		return;
	v = (unsigned long)p[i] << 16 | (i + 1 < n ? p[i + 1] << 8 : 0);
	putc(b64[v >> 18], out);
	putc(b64[v >> 12 & 63], out);
	putc(i + 1 < n ? b64[v >> 6 & 63] : '=', out);
	putc('=', out);
}

/* base64 s[0, n) into to (room for n / 4 * 3): its length, or -1. */
static long
unbase64(const char *s, size_t n, unsigned char *to)
{
	unsigned long v = 0;
	size_t i, pad = 0;
	long k = 0;
	const char *c;

	if (n % 4 != 0)
		return -1;
	for (i = 0; i < n; i++) {
		// '=' is taken only in the last two places, and in the second-last only when the last is
		// '=' too. Any letter after it fails, because pad must still be 0.
		if (s[i] == '=' && i >= n - 2 && (i == n - 1 || s[n - 1] == '=')) {
			pad++;
			v <<= 6;
		} else if (s[i] != '\0' && (c = strchr(b64, s[i])) != NULL && pad == 0) {
			v = v << 6 | (c - b64);
		} else {
			return -1;
		}
		if (i % 4 == 3) {
			to[k++] = v >> 16;
			to[k++] = v >> 8;
			to[k++] = v;
			v = 0;
		}
	}
	// Padding still fills the group with three bytes, and these are taken back off. For example,
	// "QQ==" gives k = 3 and pad = 2, so it returns 1.
	return k - pad;
}

void
jsonname(const char *p, size_t n, FILE *out)
{
	json_t *s;
	char *text;

	/* jansson takes only UTF-8 for a string. */
	if ((s = json_stringn(p, n)) == NULL) {
		fputs("{\"bytes\":\"", out);
		base64((const unsigned char *)p, n, out);
		fputs("\"}", out);
		return;
	}
	if ((text = json_dumps(s, JSON_ENCODE_ANY | JSON_COMPACT)) == NULL)
		fatal("jansson", "out of memory");
	fputs(text, out);
	free(text);
	json_decref(s);
}

/* A count: an integer, not below 0. */
static int
counted(json_t *o, const char *key, uint64_t *n, int needed)
{
	json_t *v = json_object_get(o, key);

	if (v == NULL) {
		*n = 0;
		return needed ? -1 : 0;
	}
	if (!json_is_integer(v) || json_integer_value(v) < 0)
		return -1;
	*n = json_integer_value(v);
	return 0;
}

/* A name's bytes hold no blank, line feed or NUL: a report could not
 * carry them. */
static int
nameok(const char *p, size_t n)
{
	size_t i;

	for (i = 0; i < n; i++)
		if (p[i] == ' ' || p[i] == '\t' || p[i] == '\n' || p[i] == '\0')
			return 0;
	return n > 0;
}

int
jsonline(const char *p, size_t n, char **name, size_t *len, uint64_t *count, uint64_t *pages)
{
	json_t *o, *v, *b;
	json_error_t err;
	const char *s;
	size_t k;
	long m;
	int r = -1;

	*name = NULL;
	// A string may hold NUL here, but nameok then refuses the name.
	if ((o = json_loadb(p, n, JSON_ALLOW_NUL, &err)) == NULL)
		return -1;
	if (!json_is_object(o) || (v = json_object_get(o, "name")) == NULL ||
	    counted(o, "count", count, 1) != 0 || counted(o, "pages", pages, 0) != 0)
		goto out;
	if (json_is_string(v)) {
		s = json_string_value(v);
		k = json_string_length(v);
		*name = (char *)xrealloc(NULL, k + SLACK);
		memcpy(*name, s, k);
		*len = k;
	} else if (json_is_object(v) && json_object_size(v) == 1 &&
	    json_is_string(b = json_object_get(v, "bytes"))) {
		k = json_string_length(b);
		*name = (char *)xrealloc(NULL, k / 4 * 3 + SLACK);
		if ((m = unbase64(json_string_value(b), k, (unsigned char *)*name)) < 0)
			goto out;
		*len = m;
	} else {
		goto out;
	}
	r = nameok(*name, *len) ? 0 : -1;
out:
	// On failure the name is freed and *name is NULL again.
	if (r != 0) {
		free(*name);
		*name = NULL;
	}
	json_decref(o);
	return r;
}
