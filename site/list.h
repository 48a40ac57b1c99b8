/* The files the PATHs given stand for. */
#ifndef LIST_H
#define LIST_H

struct list {
	char **paths;		/* NULL for standard input */
	long n, room;
	int follow;		/* links in folders are followed (-L) */
	/* Globs of what a folder yields besides its pages (--include), and
	 * of what it does not (--exclude), as fnmatch(3) takes them: of the
	 * name, or with a "/", of the path below the folder given. */
	const char **include, **exclude;
	int ninclude, nexclude;
	size_t root;		/* of the path below which a walk is */
};

/* Add what path stands for: a folder, every file below it whose name
 * ends in .html, .htm, .xhtml, the same with .gz, .warc, .warc.gz,
 * .warc.zst, .arc or .arc.gz, in any case, in the byte order of their
 * paths (links below it followed only with l->follow, a loop of them
 * named and not gone round), and what l->include names, but what
 * l->exclude names (a folder so named, with all below it); "-",
 * standard input; anything else, itself.
 * 0, or 1 when a folder could not be read whole or holds no page (said
 * on standard error). */
int listpath(struct list *l, const char *path);
/* Add the PATHs and URLs of file (standard input if "-"; gzip or not),
 * one a line (blanks around it taken off; a blank line, or one that
 * begins with "#", passed over), each not a URL nor an absolute path put after base if base
 * is not NULL; with expand, each a PATH as listpath() takes it, else as
 * it is. 0, or 1 when a folder could not be read whole or holds no page;
 * no report can be had if file cannot be read. */
int listfile(struct list *l, const char *file, const char *base, int expand);
/* Add one path as it is (NULL for standard input). */
void listadd(struct list *l, const char *path);
void listfree(struct list *l);

#endif
