/* The report: the program's form, one line a name in the order first met,
 * "NAME found: COUNT" ended by CR LF; with the pages, "NAME found: COUNT in
 * PAGES pages"; or for spreadsheets, tab-separated values; or JSON Lines
 * (json.h). */
#ifndef REPORT_H
#define REPORT_H

#include <stdio.h>

#include "tally.h"

/* The forms of a report. */
enum { REPORT_PLAIN, REPORT_TSV, REPORT_JSON };

/* In the form: 0, or -1 when it could not be written (errno). */
int report(const struct tally *t, int pages, int form, FILE *out);
/* Add to t the reports in f, one after another, each in the program's
 * form, TSV or JSON Lines, with the pages or without (if pages, a line
 * without them cannot be added): 0, or the number of the first line that
 * cannot be added, and why. */
long readreports(FILE *f, struct tally *t, int pages, const char **why);

#endif
