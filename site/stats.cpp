/*
 * Writes a run's totals to a stream, as a readable block or as a header and one tab-separated row,
 * each returning 0, or -1 with errno set on failure.
 */
#include <errno.h>
#include <stdio.h>

#include "stats.h"

/* Of the inputs, those read: counted in whole or in part. */
static long
counted(const struct stats *s)
{
	// Inputs neither kept nor left out: 10 inputs, 2 kept and 1 left out give 7.
	return s->inputs - s->kept - s->leftout;
}

static int
checked(FILE *out)
{
	if (fflush(out) != 0 || ferror(out)) {
		// Flushing brings a buffered write error out now; EIO covers a failure that left errno 0.
		if (errno == 0)
			errno = EIO;
		return -1;
	}
	return 0;
}

int
statsshow(const struct stats *s, FILE *out)
{
	fprintf(out, "\n%ld inputs counted\n%ld inputs kept from before\n%ld inputs left out\n",
	    counted(s), s->kept, s->leftout);
	fprintf(out, "%lld records read\n%lld pages counted\n", s->records, s->pages);
	fprintf(out, "%lld bytes read\n%lld bytes decompressed\n", s->bytes, s->decoded);
	fprintf(out, "%zu distinct names\n%.6f seconds\n", s->names, s->secs);
	return checked(out);
}

int
statstsv(const struct stats *s, FILE *out)
{
	fputs("inputs\tcounted\tkept\tleft_out\trecords\tpages\tbytes_read\t"
	    "bytes_decompressed\tnames\tseconds\n", out);
	fprintf(out, "%ld\t%ld\t%ld\t%ld\t%lld\t%lld\t%lld\t%lld\t%zu\t%.6f\n", s->inputs,
	    counted(s), s->kept, s->leftout, s->records, s->pages, s->bytes, s->decoded,
	    s->names, s->secs);
	return checked(out);
}
