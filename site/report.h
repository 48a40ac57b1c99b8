/* The report: the program's form, one line a name in the order first met,
 * "NAME found: COUNT" ended by CR LF; with the pages, "NAME found: COUNT in
 * PAGES pages"; or for spreadsheets, tab-separated values. */
#ifndef REPORT_H
#define REPORT_H

#include <stdio.h>

#include "tally.h"

/* 0, or -1 when it could not be written (errno). */
int report(const struct tally *t, int pages, int tsv, FILE *out);
/* Add to t the reports in f, one after another, in the program's form
 * with the pages or without: 0, or the number of the first line that
 * cannot be added, and why. */
long readreports(FILE *f, struct tally *t, const char **why);

#endif
