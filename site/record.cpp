#include "http.h"
#include "pages.h"
#include "record.h"
#include "say.h"
#include "source.h"

void
recordpage(struct source *s, struct unpack *un, int at, long long n, const struct http *h,
    int truncated)
{
	const char *why;

	pagebegin(s->pg);
	why = httppayload(un, s->win + s->wlo + at + h->body, n - h->body, h, truncated);
	if (why == NULL)
		pageend(s->pg);
	else if (pagedrop(s->pg))
		say(s->sy, why, "%s(counted in part) ", sourcewhere(s, s->wlo));
	else
		say(s->sy, why, "%s", sourcewhere(s, s->wlo));
}
