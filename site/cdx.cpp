/*
 * The records an index names, each read alone: the forms the field
 * writes (CDXJ, as index servers and warcio write it; the older CDX with
 * its " CDX N b a m s k r M S V g" header; CSV or TSV of a columnar
 * index), each line a file, an offset and a length. A record's bytes (a
 * gzip member, or plain) are read as the same record of the whole file
 * would be. Lines one after another whose records are near in one file
 * are one input: a URL's are fetched in one request.
 */
#define _GNU_SOURCE 1
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csv.h>
#include <jansson.h>
#include <zlib.h>

#include "arc.h"
#include "cdx.h"
#include "fetch.h"
#include "list.h"
#include "pages.h"
#include "range.h"
#include "read.h"
#include "say.h"
#include "warc.h"

enum {
	NEAR = 32 << 10,	/* bytes between records fetched with them, at most */
	SPAN = 16 << 20,	/* bytes an input's records span, at most */
	HEAD = 16,		/* decompressed, to tell a record */
	MOSTGZ = 256 << 20,	/* a record decompressed here, at most */
};

/* A record's length, at most: more is not a record's, but a line's
 * fault, and would be held in memory. */
static const long long LONGEST = 1LL << 30;

enum { CDXJ, CDX, CSV };

/* How the index's lines are read: its form, and the fields that say
 * where a record is (of CDX, CSV and TSV, by their place). */
struct form {
	int kind;
	int file, offset, length, fields;
	char delim;
};

/* The input being gathered: records on lines one after another, of one
 * file, near each other. */
struct group {
	char *file;
	long long from, to;
	char *text;		/* "FILE\nLINE OFFSET LENGTH\n"... */
	size_t len, room;
};

static const char me[] = "tag_counter_site";

/* A count of bytes, of digits alone: it, or -1. */
static long long
bytecount(const char *s)
{
	long long n = 0;

	if (*s == '\0')
		return -1;
	for (; *s != '\0'; s++) {
		if (*s < '0' || *s > '9' || n > (0x7fffffffffffffffLL - 9) / 10)
			return -1;
		n = n * 10 + (*s - '0');
	}
	return n;
}

static void
append(struct group *g, const char *s)
{
	size_t n = strlen(s);

	if (g->len + n + 1 > g->room) {
		g->room = (g->len + n + 1) * 2;
		g->text = (char *)xrealloc(g->text, g->room);
	}
	memcpy(g->text + g->len, s, n + 1);
	g->len += n;
}

/* The group, if any, as an input of l. */
static void
flush(struct list *l, struct group *g)
{
	if (g->file == NULL)
		return;
	listadd(l, g->text);
	free(g->file);
	g->file = NULL;
	g->len = 0;
}

/* base and name joined as a list's lines are: after base's last "/", or
 * after its host when it names no path; after base and a "/" if base is
 * a folder here. */
static char *
joined(const char *base, const char *name)
{
	const char *host, *slash;
	size_t n;
	char *to;

	if (base == NULL || isurl(name) || name[0] == '/')
		return strcpy((char *)xrealloc(NULL, strlen(name) + 1), name);
	host = strstr(base, "://");
	slash = strrchr(base, '/');
	if (!isurl(base) || (host != NULL && (slash == NULL || slash < host + 3)))
		slash = NULL;
	n = slash != NULL ? slash - base + 1 : strlen(base);
	to = (char *)xrealloc(NULL, n + strlen(name) + 2);
	memcpy(to, base, n);
	to[n] = '\0';
	if (slash == NULL && (n == 0 || base[n - 1] != '/'))
		strcat(to, "/");
	return strcat(to, name);
}

/* A record, at line, into the group, or a new one. */
static void
record(struct list *l, struct group *g, long line, char *file, long long off, long long len)
{
	char s[80];

	if (g->file == NULL || strcmp(g->file, file) != 0 || off < g->to || off - g->to > NEAR ||
	    off + len - g->from > SPAN) {
		flush(l, g);
		g->file = file;
		g->from = off;
		append(g, file);
		append(g, "\n");
	} else {
		free(file);
	}
	g->to = off + len;
	snprintf(s, sizeof s, "%ld %lld %lld\n", line, off, len);
	append(g, s);
}

/* A CDXJ field given as a number or as a string of digits; -1 if neither. */
static long long
place(json_t *v)
{
	if (json_is_integer(v))
		return json_integer_value(v);
	return json_is_string(v) ? bytecount(json_string_value(v)) : -1;
}

/* A CDXJ line's JSON: the record's place, or why not. */
static const char *
cdxj(char *p, const char **file, long long *off, long long *len)
{
	json_t *o, *v;
	char *brace = strchr(p, '{');

	*file = NULL;
	if (brace == NULL || (o = json_loads(brace, 0, NULL)) == NULL)
		return "not a CDXJ line";
	if (!json_is_object(o)) {
		json_decref(o);
		return "not a CDXJ line";
	}
	if (json_is_string(v = json_object_get(o, "filename")))
		*file = strdup(json_string_value(v));
	*off = place(json_object_get(o, "offset"));
	*len = place(json_object_get(o, "length"));
	json_decref(o);
	return NULL;
}

/* A CSV or TSV line's fields, as libcsv gives them. */
struct row {
	char **f;
	int n, room;
};

static void
field(void *s, size_t n, void *arg)
{
	struct row *r = (struct row *)arg;

	if (r->n == r->room) {
		r->room = r->room ? 2 * r->room : 16;
		r->f = (char **)xrealloc(r->f, r->room * sizeof *r->f);
	}
	r->f[r->n] = (char *)xrealloc(NULL, n + 1);
	memcpy(r->f[r->n], s, n);
	r->f[r->n++][n] = '\0';
}

static void
rowfree(struct row *r)
{
	while (r->n > 0)
		free(r->f[--r->n]);
	free(r->f);
	r->f = NULL;
	r->room = 0;
}

/* The fields of a line: by delim, as CSV quotes them; the count, or -1
 * if the quotes do not close. */
static int
fields(const char *p, char delim, struct row *r)
{
	struct csv_parser c;
	size_t n = strlen(p);

	if (csv_init(&c, CSV_STRICT | CSV_APPEND_NULL) != 0)
		fatal("memory", "out of memory");
	csv_set_delim(&c, delim);
	if (csv_parse(&c, p, n, field, NULL, r) != n || csv_fini(&c, field, NULL, r) != 0) {
		csv_free(&c);
		return -1;
	}
	csv_free(&c);
	return r->n;
}

/* The form the first line says: 0 if it is a header, 1 if it is a
 * record's line, -1 if it is a header that does not name where records
 * are. */
static int
header(char *p, struct form *f)
{
	struct row r = {};
	char *t, *save;
	int i;

	memset(f, 0, sizeof *f);
	f->file = f->offset = f->length = -1;
	while (*p == ' ')
		p++;
	if (strncmp(p, "CDX ", 4) == 0) {
		f->kind = CDX;
		strtok_r(p, " ", &save);
		for (i = 0; (t = strtok_r(NULL, " ", &save)) != NULL; i++) {
			if (strcmp(t, "g") == 0)
				f->file = i;
			else if (strcmp(t, "V") == 0)
				f->offset = i;
			else if (strcmp(t, "S") == 0)
				f->length = i;
		}
		f->fields = i;
		return f->file < 0 || f->offset < 0 || f->length < 0 ? -1 : 0;
	}
	/* Eleven fields and no JSON: the CDX of old, without its header. */
	if (strchr(p, '{') == NULL && strstr(p, "warc_filename") == NULL) {
		for (i = 1, t = p; (t = strchr(t, ' ')) != NULL; i++)
			while (*t == ' ')
				t++;
		if (i == 11) {
			f->kind = CDX;
			f->fields = 11;
			f->length = 8;
			f->offset = 9;
			f->file = 10;
			return 1;
		}
	}
	/* A header of columns: the columnar index's names, or others. */
	if (strstr(p, "warc_filename") != NULL || (strchr(p, '{') == NULL && strpbrk(p, ",\t") != NULL)) {
		f->kind = CSV;
		f->delim = strchr(p, '\t') != NULL ? '\t' : ',';
		f->fields = fields(p, f->delim, &r);
		for (i = 0; i < r.n; i++) {
			if (strcmp(r.f[i], "warc_filename") == 0)
				f->file = i;
			else if (strcmp(r.f[i], "warc_record_offset") == 0)
				f->offset = i;
			else if (strcmp(r.f[i], "warc_record_length") == 0)
				f->length = i;
		}
		rowfree(&r);
		return f->file < 0 || f->offset < 0 || f->length < 0 ? -1 : 0;
	}
	f->kind = CDXJ;
	return 1;
}

/* A line of the form f: the record's place, or why not. */
static const char *
parse(char *p, const struct form *f, const char **file, long long *off, long long *len)
{
	struct row r = {};
	char *t, *save;
	const char *why = NULL;
	int i;

	if (f->kind == CDXJ)
		return cdxj(p, file, off, len);
	*file = NULL;
	if (f->kind == CDX) {
		for (t = strtok_r(p, " ", &save); t != NULL; t = strtok_r(NULL, " ", &save))
			field(t, strlen(t), &r);
	} else if (fields(p, f->delim, &r) < 0) {
		rowfree(&r);
		return "its quotes do not close";
	}
	if (r.n != f->fields) {
		why = f->kind == CDX ? "not as many fields as the CDX header names" :
		    "not as many fields as the header names";
	} else {
		*file = strdup(r.f[f->file]);
		*off = bytecount(r.f[f->offset]);
		*len = bytecount(r.f[f->length]);
	}
	for (i = 0; i < r.n; i++)
		free(r.f[i]);
	free(r.f);
	return why;
}

/* The next line of gz, without its line end, in *buf: its length, or -1
 * at the end. A NUL ends it early: such a line does not parse. */
static long
nextline(gzFile gz, char **buf, size_t *size)
{
	size_t n = 0;

	for (;;) {
		if (*size - n < 2) {
			*size = *size ? 2 * *size : 4096;
			*buf = (char *)xrealloc(*buf, *size);
		}
		if (gzgets(gz, *buf + n, *size - n) == NULL)
			break;
		n += strlen(*buf + n);
		if (n > 0 && (*buf)[n - 1] == '\n')
			break;
	}
	if (n == 0 && gzeof(gz))
		return -1;
	while (n > 0 && ((*buf)[n - 1] == '\n' || (*buf)[n - 1] == '\r'))
		n--;
	(*buf)[n] = '\0';
	return n;
}

int
cdxlist(struct list *l, const char *file, const char *base)
{
	int fd = strcmp(file, "-") == 0 ? dup(0) : open(file, O_RDONLY);
	struct group g = {};
	struct form f = {};
	const char *why, *name;
	char *buf = NULL;
	size_t size = 0;
	long long off, len;
	long line = 0, n;
	gzFile gz;
	int bad = 0, err, first = 1, k;

	if (fd < 0 || (gz = gzdopen(fd, "rb")) == NULL)
		fatal(file, strerror(errno));
	while ((n = nextline(gz, &buf, &size)) >= 0) {
		line++;
		name = NULL;
		if (n == 0)
			continue;
		if (first) {
			first = 0;
			if ((k = header(buf, &f)) < 0) {
				fprintf(stderr, "%s: %s: line %ld: a header that does not name a "
				    "record's file, offset and length\n", me, file, line);
				bad = 1;
				break;
			}
			if (k == 0)
				continue;
			why = parse(buf, &f, &name, &off, &len);
		} else {
			why = parse(buf, &f, &name, &off, &len);
		}
		if (why == NULL && (name == NULL || *name == '\0'))
			why = "no file named";
		else if (why == NULL && (off < 0 || len < 1))
			why = "no offset and length of bytes";
		else if (why == NULL && (len > LONGEST || off > 0x7fffffffffffffffLL - len))
			why = "a length of more than 1 GiB, or an offset past any file's end";
		if (why != NULL) {
			free((char *)name);
			fprintf(stderr, "%s: %s: line %ld: %s, left out\n", me, file, line, why);
			bad = 1;
			continue;
		}
		record(l, &g, line, joined(base, name), off, len);
		free((char *)name);
	}
	flush(l, &g);
	free(g.text);
	if (gzerror(gz, &err) != NULL && err != Z_OK && err != Z_STREAM_END)
		fatal(file, err == Z_ERRNO ? strerror(errno) : gzerror(gz, &err));
	gzclose(gz);
	free(buf);
	return bad;
}

long long
cdxsize(const char *input)
{
	const char *p = input != NULL ? strchr(input, '\n') : NULL;
	long long from, off, len;
	long line;

	if (p == NULL || sscanf(p + 1, "%ld %lld", &line, &from) != 2)
		return -1;
	for (off = from, len = 0, p++; *p != '\0'; p = strchr(p, '\n') + 1)
		sscanf(p, "%ld %lld %lld", &line, &off, &len);
	return off + len - from;
}

/* Do the bytes begin a WARC or ARC record, gzip or not? */
static int
isrecord(const char *p, long long n)
{
	unsigned char out[HEAD];
	z_stream z = {};
	int got;

	if (n >= 2 && (unsigned char)p[0] == 0x1f && (unsigned char)p[1] == 0x8b) {
		if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
			fatal("memory", "out of memory");
		z.next_in = (unsigned char *)p;
		z.avail_in = n > 1 << 30 ? 1 << 30 : n;
		z.next_out = out;
		z.avail_out = sizeof out;
		while (z.avail_out > 0 && inflate(&z, Z_NO_FLUSH) == Z_OK)
			;
		got = sizeof out - z.avail_out;
		inflateEnd(&z);
		return iswarc((char *)out, got) || isarc((char *)out, got);
	}
	got = n > HEAD ? (int)HEAD : (int)n;
	return iswarc(p, got) || isarc(p, got);
}

enum { DAMAGED = -1, CUT = -2, LARGE = -3 };

/* The gzip members that are all of p[0, n), decompressed into *out
 * (malloc'd): their length; DAMAGED (or bytes that are not a member after
 * one), CUT short, or too LARGE to be held here. */
static long long
gunzip(const char *p, long long n, char **out)
{
	z_stream z = {};
	long long room = 4 * n + 4096, got = 0;
	int r;

	if (n > MOSTGZ)
		return LARGE;
	if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
		fatal("memory", "out of memory");
	*out = (char *)xrealloc(NULL, room);
	z.next_in = (unsigned char *)p;
	z.avail_in = n;
	for (;;) {
		if (room - got < 65536) {
			/* Larger, it is read as the whole file's reader reads it. */
			if (room > MOSTGZ) {
				r = Z_MEM_ERROR;
				break;
			}
			*out = (char *)xrealloc(*out, room *= 2);
		}
		z.next_out = (unsigned char *)*out + got;
		z.avail_out = room - got;
		r = inflate(&z, Z_NO_FLUSH);
		got = (char *)z.next_out - *out;
		/* Members one after another, as some writers cut a record. */
		if (r == Z_STREAM_END) {
			if (z.avail_in == 0)
				break;
			if (inflateReset(&z) != Z_OK) {
				r = Z_DATA_ERROR;
				break;
			}
		} else if (r != Z_OK && !(r == Z_BUF_ERROR && z.avail_out == 0)) {
			/* Damaged, or cut short. */
			break;
		}
	}
	inflateEnd(&z);
	if (r != Z_STREAM_END) {
		free(*out);
		*out = NULL;
		return r == Z_MEM_ERROR ? LARGE : r == Z_BUF_ERROR ? CUT : DAMAGED;
	}
	return got;
}

/* Of a plain WARC/1.x record at p[0, n): its length with the CR LF CR LF
 * that ends it, as its Content-Length says; -1 if it says none. */
static long long
recordlength(const char *p, long long n)
{
	const char *end, *q, *nl;
	long long length;

	if (n < 5 || memcmp(p, "WARC/", 5) != 0 || (end = (const char *)memmem(p, n, "\r\n\r\n", 4)) == NULL)
		return -1;
	/* The header's lines, each ended by CR LF: a number stops there. */
	for (q = p; q < end; q = nl + 1) {
		if (strncasecmp(q, "Content-Length:", 15) == 0 && sscanf(q + 15, "%lld", &length) == 1)
			return length >= 0 ? end + 4 - p + length + 4 : -1;
		if ((nl = (const char *)memchr(q, '\n', end - q)) == NULL)
			break;
	}
	return -1;
}

/* Write n bytes at p to fd, or no report. */
static void
put(int fd, const char *p, long long n)
{
	ssize_t w;

	for (; n > 0; p += w, n -= w)
		if ((w = write(fd, p, n)) < 0 && errno != EINTR)
			fatal("memfd", strerror(errno));
		else if (w < 0)
			w = 0;
}

/* Bytes, read as a whole file's would be, through a file in memory; and
 * the CR LF CR LF that ends a WARC record, if end. */
static void
readbytes(struct say *sy, struct pages *pg, const char *p, long long n, int end,
    const struct reading *how)
{
	int fd;

	if ((fd = memfd_create("record", MFD_CLOEXEC)) < 0)
		fatal("memfd_create", strerror(errno));
	put(fd, p, n);
	if (end)
		put(fd, "\r\n\r\n", 4);
	lseek(fd, 0, SEEK_SET);
	readfile(sy, pg, fd, how);
	pageend(pg);
	close(fd);
}

/* A record's bytes, p[0, n), at off in path: a gzip member (or several)
 * or plain, holding one WARC or ARC record, whose pages count. */
static void
readrecord(struct say *sy, struct pages *pg, const char *path, long long off, const char *p,
    long long n, const struct reading *how)
{
	char *plain = NULL;
	const char *q = p;
	long long k = n, whole;
	int head;

	if (n >= 4 && memcmp(p, "\x28\xb5\x2f\xfd", 4) == 0) {
		/* Its dictionary, if any, is at the file's start. */
		say(sy, "a zstd frame, which is not read alone", "%s: offset %lld: ", path, off);
		return;
	}
	if (n >= 2 && (unsigned char)p[0] == 0x1f && (unsigned char)p[1] == 0x8b) {
		if ((k = gunzip(p, n, &plain)) == LARGE) {
			/* Read as it goes, as in the whole file. */
			readbytes(sy, pg, p, n, 0, how);
			return;
		}
		if (k < 0) {
			say(sy, !isrecord(p, n) ? "not a WARC or ARC record" : k == CUT ?
			    "its bytes end inside a gzip member" : "a damaged gzip member",
			    "%s: offset %lld: ", path, off);
			return;
		}
		q = plain;
	}
	head = k > HEAD ? (int)HEAD : (int)k;
	if (!iswarc(q, head) && !isarc(q, head)) {
		say(sy, "not a WARC or ARC record", "%s: offset %lld: ", path, off);
	} else if ((whole = recordlength(q, k)) < 0 || whole == k) {
		readbytes(sy, pg, q, k, 0, how);
	} else if (whole - 4 == k) {
		/* Some indexers (warcio's) leave the record's end out of an
		 * uncompressed record's length. */
		readbytes(sy, pg, q, k, 1, how);
	} else if (whole < k) {
		say(sy, "more than one record: the first counted", "%s: offset %lld: ", path, off);
		readbytes(sy, pg, q, whole, 0, how);
	} else {
		/* Cut short: as the whole file's reader names it. */
		readbytes(sy, pg, q, k, 0, how);
	}
	free(plain);
}

/* The bytes [from, from + n) of a local file into *data: the count
 * read, fewer at its end; -1 if it cannot be read (errno). */
static long long
readlocal(const char *path, long long from, long long n, char **data)
{
	long long k = 0;
	ssize_t r = 0;
	int fd;

	if ((fd = open(path, O_RDONLY)) < 0)
		return -1;
	*data = (char *)xrealloc(NULL, n > 0 ? n : 1);
	while (k < n && ((r = pread(fd, *data + k, n - k, from + k)) > 0 || (r < 0 && errno == EINTR)))
		k += r > 0 ? r : 0;
	if (r < 0) {
		r = errno;
		free(*data);
		*data = NULL;
		close(fd);
		errno = r;
		return -1;
	}
	close(fd);
	return k;
}

void
cdxread(struct say *sy, struct pages *pg, const char *input, const struct reading *how)
{
	const char *p, *nl = strchr(input, '\n');
	char *path = strndup(input, nl - input), *data = NULL, label[4096], why[512];
	long long from, to, off, len, got;
	long line;
	int err = 0, lost = 0;

	/* The span of the input's records: the first's start, the last's end. */
	sscanf(nl + 1, "%ld %lld", &line, &from);
	for (p = nl + 1; *p != '\0'; p = strchr(p, '\n') + 1)
		sscanf(p, "%ld %lld %lld", &line, &off, &len);
	to = off + len;
	if (isurl(path)) {
		lost = rangefetch(path, from, to - from, how->retries, &data, &got, why, sizeof why);
	} else if ((got = readlocal(path, from, to - from, &data)) < 0) {
		err = errno;
		lost = 1;
	}
	for (p = nl + 1; *p != '\0'; p = strchr(p, '\n') + 1) {
		sscanf(p, "%ld %lld %lld", &line, &off, &len);
		snprintf(label, sizeof label, "%s: line %ld", how->index, line);
		sy->file = label;
		if (lost) {
			/* Not kept: the next run tries it again. */
			if (err != 0)
				say(sy, "", "%s: %s", path, strerror_r(err, why, sizeof why));
			else
				say(sy, "", "%s: %s, left out", path, why);
			sy->failed = 1;
		} else if (off - from + len > got) {
			say(sy, "past the end of the file", "%s: bytes %lld to %lld: ", path, off,
			    off + len - 1);
		} else {
			readrecord(sy, pg, path, off, data + (off - from), len, how);
		}
	}
	/* What is held back is counted in the index's name. */
	sy->file = how->index;
	free(data);
	free(path);
}
