#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include "fetch.h"
#include "list.h"
#include "tally.h"

/* What a folder yields; the reader tells gzip and zstd by their first
 * bytes. */
static const char *const kinds[] = {
	".html", ".htm", ".xhtml", ".html.gz", ".htm.gz", ".xhtml.gz", ".warc", ".warc.gz",
	".warc.zst", ".arc", ".arc.gz",
};

/* The folders a walk is in, from the one it is in up: a link back to one
 * of them would be gone round for ever. */
struct up {
	dev_t dev;
	ino_t ino;
	const struct up *up;
};

static int
ispage(const char *name)
{
	size_t n = strlen(name), k;
	unsigned i;

	for (i = 0; i < sizeof kinds / sizeof *kinds; i++)
		if (n > (k = strlen(kinds[i])) && strcasecmp(name + n - k, kinds[i]) == 0)
			return 1;
	return 0;
}

/* Does one of the n globs name the file or folder at path, named name? */
static int
globbed(const struct list *l, const char **globs, int n, const char *path, const char *name)
{
	const char *below = path + l->root;
	int i;

	while (*below == '/')
		below++;
	for (i = 0; i < n; i++)
		if (strchr(globs[i], '/') != NULL ? fnmatch(globs[i], below, FNM_PATHNAME) == 0 :
		    fnmatch(globs[i], name, 0) == 0)
			return 1;
	return 0;
}

void
listadd(struct list *l, const char *path)
{
	if (l->n == l->room) {
		l->room = l->room ? 2 * l->room : 256;
		l->paths = (char **)xrealloc(l->paths, l->room * sizeof *l->paths);
	}
	l->paths[l->n++] = path == NULL ? NULL : strcpy((char *)xrealloc(NULL, strlen(path) + 1), path);
}

static void
cannot(const char *path, int err)
{
	sayname(path, "%s", strerror(err));
}

/* What the entry d of a folder is, as a walk takes it: 'd' a folder, 'f'
 * a file, 0 neither, or a link not followed; -1 if a link to follow
 * cannot be (said). */
static int
kind(const struct list *l, const struct dirent *d, const char *path)
{
	struct stat st;

	if (d->d_type == DT_DIR)
		return 'd';
	if (d->d_type == DT_REG)
		return 'f';
	if (d->d_type != DT_UNKNOWN && (d->d_type != DT_LNK || !l->follow))
		return 0;
	if ((l->follow ? stat(path, &st) : lstat(path, &st)) != 0) {
		/* Gone since it was listed, or a link to nothing: what it
		 * stood for may have been pages. */
		cannot(path, errno);
		return -1;
	}
	return S_ISDIR(st.st_mode) ? 'd' : S_ISREG(st.st_mode) ? 'f' : 0;
}

/* Every page below dir, as found; 1 if any of it could not be read. */
static int
walk(struct list *l, const char *dir, const struct up *up)
{
	struct dirent *d;
	struct stat st;
	struct up here;
	const struct up *u;
	size_t n = strlen(dir);
	char *path;
	int bad = 0, k;
	DIR *dp;

	if ((dp = opendir(dir)) == NULL) {
		cannot(dir, errno);
		return 1;
	}
	if (fstat(dirfd(dp), &st) != 0) {
		cannot(dir, errno);
		closedir(dp);
		return 1;
	}
	for (u = up; u != NULL; u = u->up)
		if (u->dev == st.st_dev && u->ino == st.st_ino) {
			/* Every page in it is met on the way here already. */
			sayname(dir, "a loop of links, not followed");
			closedir(dp);
			return 0;
		}
	here.dev = st.st_dev;
	here.ino = st.st_ino;
	here.up = up;
	while ((errno = 0, d = readdir(dp)) != NULL) {
		if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0)
			continue;
		path = (char *)xrealloc(NULL, n + strlen(d->d_name) + 2);
		sprintf(path, "%s%s%s", dir, n > 0 && dir[n - 1] == '/' ? "" : "/", d->d_name);
		if ((k = kind(l, d, path)) < 0)
			bad = 1;
		else if (k != 0 && globbed(l, l->exclude, l->nexclude, path, d->d_name))
			;
		else if (k == 'd')
			bad |= walk(l, path, &here);
		else if (k == 'f' && (ispage(d->d_name) ||
		    globbed(l, l->include, l->ninclude, path, d->d_name)))
			listadd(l, path);
		free(path);
	}
	if (errno != 0) {
		cannot(dir, errno);
		bad = 1;
	}
	closedir(dp);
	return bad;
}

static int
bytes(const void *a, const void *b)
{
	return strcmp(*(char *const *)a, *(char *const *)b);
}

int
listpath(struct list *l, const char *path)
{
	struct stat st;
	long from = l->n;
	int bad;

	if (strcmp(path, "-") == 0) {
		listadd(l, NULL);
		return 0;
	}
	if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
		listadd(l, path);
		return 0;
	}
	l->root = strlen(path);
	bad = walk(l, path, NULL);
	if (l->n > from)
		qsort(l->paths + from, l->n - from, sizeof *l->paths, bytes);
	/* Said: an empty report is what pages without tags give. */
	if (l->n == from && !bad)
		sayname(path, "no page");
	return bad || l->n == from;
}

void
listfree(struct list *l)
{
	long i;

	for (i = 0; i < l->n; i++)
		free(l->paths[i]);
	free(l->paths);
	free(l->include);
	free(l->exclude);
	l->paths = NULL;
	l->include = l->exclude = NULL;
	l->ninclude = l->nexclude = 0;
	l->n = l->room = 0;
}

/* base and line joined: line put after base's last "/", or after its
 * host when it names no path; after base and a "/" if base is a folder
 * here, not a URL. */
static char *
joined(const char *base, const char *line)
{
	const char *host = strstr(base, "://"), *slash = strrchr(base, '/');
	size_t n;
	char *to;

	if (!isurl(base) || (host != NULL && (slash == NULL || slash < host + 3)))
		slash = NULL;
	n = slash != NULL ? slash - base + 1 : strlen(base);
	to = (char *)xrealloc(NULL, n + strlen(line) + 2);
	memcpy(to, base, n);
	to[n] = '\0';
	if (slash == NULL && (n == 0 || base[n - 1] != '/'))
		strcat(to, "/");
	return strcat(to, line);
}

/* One line of the list, ended here, into l. */
static int
listline(struct list *l, char *line, const char *base, int expand)
{
	char *p = base != NULL && !isurl(line) && line[0] != '/' ? joined(base, line) : line;
	int bad = 0;

	if (expand)
		bad = listpath(l, p);
	else
		listadd(l, p);
	if (p != line)
		free(p);
	return bad;
}

enum { LINE_MOST = 1 << 20 };

int
listfile(struct list *l, const char *file, const char *base, int expand)
{
	int fd = strcmp(file, "-") == 0 ? dup(0) : open(file, O_RDONLY);
	char *buf = NULL, *p, *nl, *end, *lead;
	size_t size = 0, held = 0, n;
	long at = 0;
	gzFile gz;
	int bad = 0, err, k, skip = 0;

	/* zlib reads a file that is not gzip as it is. */
	if (fd < 0 || (gz = gzdopen(fd, "rb")) == NULL)
		fatal(file, strerror(errno));
	for (;;) {
		if (size - held < 65536) {
			size = size ? 2 * size : 131072;
			buf = (char *)xrealloc(buf, size);
		}
		if ((k = gzread(gz, buf + held, size - held - 1)) < 0)
			break;
		held += k;
		/* Every whole line, and at the end what is left. */
		for (p = buf, end = buf + held; p < end; p = nl + 1) {
			if ((nl = (char *)memchr(p, '\n', end - p)) == NULL) {
				if (k > 0)
					break;
				nl = end;
			}
			/* The end of a line too long, named already. */
			if (skip) {
				skip = 0;
				continue;
			}
			at++;
			/* Blanks around a path, as an editor leaves them, are
			 * not of it. */
			for (n = nl - p; n > 0 && (p[n - 1] == '\r' || p[n - 1] == ' ' || p[n - 1] == '\t'); n--)
				;
			p[n] = '\0';
			for (lead = p; *lead == ' ' || *lead == '\t'; lead++)
				;
			if (memchr(p, '\0', n) != NULL) {
				sayname(file, "line %ld: a NUL in it, left out", at);
				bad = 1;
			} else if (*lead != '\0' && *lead != '#') {
				bad |= listline(l, lead, base, expand);
			}
		}
		held = p < end ? end - p : 0;
		/* No path or URL is so long: memory for the list is bounded
		 * whatever its lines. */
		if (held > LINE_MOST || (skip && held > 0)) {
			if (!skip)
				sayname(file, "line %ld: longer than 1 MiB, left out", ++at);
			bad = skip = 1;
			held = 0;
		}
		memmove(buf, p < end ? p : end, held);
		if (k == 0)
			break;
	}
	if (gzerror(gz, &err) != NULL && err != Z_OK && err != Z_STREAM_END)
		fatal(file, err == Z_ERRNO ? strerror(errno) : gzerror(gz, &err));
	gzclose(gz);
	free(buf);
	return bad;
}
