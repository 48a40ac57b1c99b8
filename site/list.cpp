#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "list.h"
#include "tally.h"

static const char *const kinds[] = { ".html", ".htm", ".warc", ".warc.gz" };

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

void
listadd(struct list *l, const char *path)
{
	if (l->n == l->room) {
		l->room = l->room ? 2 * l->room : 256;
		l->paths = (char **)xrealloc(l->paths, l->room * sizeof *l->paths);
	}
	l->paths[l->n++] = path == NULL ? NULL : strcpy((char *)xrealloc(NULL, strlen(path) + 1), path);
}

/* Every page below dir, as found; 1 if any of it could not be read. */
static int
walk(struct list *l, const char *dir)
{
	struct dirent *d;
	struct stat st;
	size_t n = strlen(dir);
	char *path;
	int bad = 0, isdir;
	DIR *dp;

	if ((dp = opendir(dir)) == NULL) {
		fprintf(stderr, "tag_counter_site: %s: %s\n", dir, strerror(errno));
		return 1;
	}
	while ((errno = 0, d = readdir(dp)) != NULL) {
		if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0)
			continue;
		path = (char *)xrealloc(NULL, n + strlen(d->d_name) + 2);
		sprintf(path, "%s%s%s", dir, n > 0 && dir[n - 1] == '/' ? "" : "/", d->d_name);
		if (d->d_type == DT_DIR || d->d_type == DT_REG) {
			isdir = d->d_type == DT_DIR;
		} else if (d->d_type == DT_UNKNOWN && lstat(path, &st) == 0) {
			isdir = S_ISDIR(st.st_mode);
			if (!isdir && !S_ISREG(st.st_mode)) {
				free(path);
				continue;
			}
		} else {
			free(path);
			continue;
		}
		if (isdir)
			bad |= walk(l, path);
		else if (ispage(d->d_name))
			listadd(l, path);
		free(path);
	}
	if (errno != 0) {
		fprintf(stderr, "tag_counter_site: %s: %s\n", dir, strerror(errno));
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
	bad = walk(l, path);
	if (l->n > from)
		qsort(l->paths + from, l->n - from, sizeof *l->paths, bytes);
	return bad;
}

void
listfree(struct list *l)
{
	long i;

	for (i = 0; i < l->n; i++)
		free(l->paths[i]);
	free(l->paths);
	l->paths = NULL;
	l->n = l->room = 0;
}
