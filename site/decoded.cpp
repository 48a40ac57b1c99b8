#include <stdlib.h>
#include <string.h>

#include "decoded.h"
#include "say.h"

enum { READ_SIZE = 1 << 20 };

/* Decoders at work in the process, each with a thread of its own: with
 * as many as the run has threads, the cores are busy without helpers. */
static int decoders;

int
decodermore(struct decoder *d)
{
	int n;

	if (d->ieof || __atomic_load_n(&d->stop, __ATOMIC_RELAXED))
		return 0;
	if (d->ilo > 0) {
		memmove(d->in, d->in + d->ilo, d->ihi - d->ilo);
		d->ibase += d->ilo;
		d->ihi -= d->ilo;
		d->ilo = 0;
	}
	if (d->ihi == DECODED_IN)
		return 1;	/* held full: the caller streams */
	n = DECODED_IN - d->ihi < READ_SIZE ? DECODED_IN - d->ihi : READ_SIZE;
	/* A read error ends the file as its end would, after what is held
	 * is decompressed, on one thread or many alike; it is said then. */
	if ((n = readsome(d->fd, d->in + d->ihi, n)) < 0) {
		d->err = errno;
		n = 0;
	}
	if (n == 0)
		d->ieof = 1;
	d->ihi += n;
	d->read += n;
	return n;
}

int
decodershare(struct decoder *d)
{
	return d->helpers > 0 && __atomic_load_n(&decoders, __ATOMIC_RELAXED) <= d->helpers;
}

void
decoderahead(struct decoder *d)
{
	while (d->ihi - d->ilo < DECODED_IN / 2 && decodermore(d) > 0)
		;
}

int
decodertake(struct decoder *d, char *out, long long *begins)
{
	struct piece *p;

	if (d->next >= d->kept)
		return -1;
	p = &d->pieces[d->next];
	/* A batch filled before all were given: they are done again. */
	if (out != d->keptout || d->ibase + d->ilo != p->at) {
		d->kept = 0;
		return -1;
	}
	d->next++;
	*begins = p->at;
	d->ilo += p->len;
	d->keptout = out + p->size;
	return p->size;
}

void
decoderresync(struct decoder *d, int from, const char *junk, int (*begins)(const char *, int), int need)
{
	const char *p, *end;

	if (junk != NULL) {
		d->lost = junk;
		d->lostat = d->ibase + d->ilo;
	}
	for (d->ilo = from;;) {
		end = d->in + d->ihi;
		for (p = d->in + d->ilo; end - p >= need && !begins(p, end - p); p++)
			;
		if (end - p >= need) {
			d->ilo = p - d->in;
			return;
		}
		/* One may begin in the last bytes held. */
		d->ilo = p - d->in;
		if (decodermore(d) <= 0) {
			d->ilo = d->ihi;
			return;
		}
	}
}

int
decoderlose(struct decoder *d, const char *why, long long at, int made, int given,
    int (*begins)(const char *, int), int need)
{
	d->lost = why;
	d->lostat = at;
	d->inpart = given;
	if (at + 1 >= d->ibase && at + 1 <= d->ibase + d->ihi)
		decoderresync(d, at + 1 - d->ibase, NULL, begins, need);
	else
		decoderresync(d, d->ilo, NULL, begins, need);
	return made;
}

/* Fill batch b, to the end of the file, a loss, or its room. */
static void
fill(struct decoder *d, struct decoded *b)
{
	long long begins;
	int n;

	b->len = b->marks = b->ended = b->err = b->inpart = 0;
	b->lost = NULL;
	d->read = 0;
	while (b->marks < DECODED_MARKS && b->len < DECODED_BATCH) {
		d->marksroom = DECODED_MARKS - b->marks;
		n = d->decode(d, b->data + b->len, DECODED_BATCH - b->len, &begins);
		if (n == DECODED_FULL)
			break;
		if (n == DECODED_END || (n < 0 && n != DECODED_LOST)) {
			b->ended = 1;
			b->err = n == DECODED_END ? d->err : errno;
			break;
		}
		if (n < 0)
			begins = -1;
		/* What follows an empty member begins where it did. */
		if (begins >= 0 && b->marks > 0 && b->markpos[b->marks - 1] == b->len) {
			b->markoff[b->marks - 1] = begins;
		} else if (begins >= 0) {
			b->markpos[b->marks] = b->len;
			b->markoff[b->marks++] = begins;
		}
		if (n > 0)
			b->len += n;
		/* Lost: said after what came whole before it. */
		if (d->lost != NULL) {
			b->lost = d->lost;
			b->at = d->lostat;
			b->inpart = d->inpart;
			d->lost = NULL;
			d->inpart = 0;
			break;
		}
	}
	b->read = d->read;
}

/* The thread: batch after batch, to the end, or until the reader stops. */
static void *
decoding(void *arg)
{
	struct decoder *d = (struct decoder *)arg;
	struct decoded *b;
	int ended;

	do {
		pthread_mutex_lock(&d->lock);
		while (d->full == DECODED_AHEAD && !d->stop)
			pthread_cond_wait(&d->changed, &d->lock);
		if (d->stop) {
			pthread_mutex_unlock(&d->lock);
			break;
		}
		b = &d->batches[(d->first + d->full) % DECODED_AHEAD];
		pthread_mutex_unlock(&d->lock);
		fill(d, b);
		ended = b->ended;
		pthread_mutex_lock(&d->lock);
		d->full++;
		pthread_cond_broadcast(&d->changed);
		pthread_mutex_unlock(&d->lock);
	} while (!ended);
	return NULL;
}

/* A helper: pieces of work, as they are shared out, until the end. */
static void *
helping(void *arg)
{
	struct decoder *d = (struct decoder *)arg;
	int w, i;

	pthread_mutex_lock(&d->worklock);
	w = ++d->workers;
	for (;;) {
		while (d->worknext >= d->workn && !d->workquit)
			pthread_cond_wait(&d->workchanged, &d->worklock);
		if (d->workquit)
			break;
		i = d->worknext++;
		pthread_mutex_unlock(&d->worklock);
		d->work(d, i, w);
		pthread_mutex_lock(&d->worklock);
		if (++d->workdone == d->workn)
			pthread_cond_broadcast(&d->workchanged);
	}
	pthread_mutex_unlock(&d->worklock);
	return NULL;
}

int
decoderspread(struct decoder *d, char *out, int n)
{
	int i;

	/* Started when first wanted: most files of a folder never want
	 * them. One that cannot be started is done without. */
	while (d->started < d->helpers && !d->fewer)
		if (pthread_create(&d->helper[d->started], NULL, helping, d) == 0)
			d->started++;
		else
			d->fewer = 1;
	d->keptout = out;
	pthread_mutex_lock(&d->worklock);
	d->workn = n;
	d->worknext = d->workdone = 0;
	pthread_cond_broadcast(&d->workchanged);
	/* A piece at a time under the lock: each is a whole member or
	 * frame, much more than the lock. */
	while (d->worknext < d->workn) {
		i = d->worknext++;
		pthread_mutex_unlock(&d->worklock);
		d->work(d, i, 0);
		pthread_mutex_lock(&d->worklock);
		d->workdone++;
	}
	while (d->workdone < d->workn)
		pthread_cond_wait(&d->workchanged, &d->worklock);
	d->workn = d->worknext = d->workdone = 0;
	pthread_mutex_unlock(&d->worklock);
	/* Kept: those whole before the first that is not. */
	for (d->kept = 0; d->kept < n && d->pieces[d->kept].ok; d->kept++)
		;
	d->next = 0;
	return d->kept;
}

/* A thread of d's own, running what: its error is fatal. */
static void
start(pthread_t *t, void *(*what)(void *), struct decoder *d)
{
	char why[128];
	int r;

	/* pthread_create() gives its error; it sets no errno. */
	if ((r = pthread_create(t, NULL, what, d)) != 0)
		fatal("a thread to decompress", strerror_r(r, why, sizeof why));
}

void
decoderopen(struct decoder *d, int fd, const char *head, int n, int helpers)
{
	int i;

	for (i = 0; i < DECODED_AHEAD; i++) {
		d->batches[i].data = (char *)xrealloc(NULL, DECODED_BATCH);
		d->batches[i].markpos = (int *)xrealloc(NULL, DECODED_MARKS * sizeof(int));
		d->batches[i].markoff = (long long *)xrealloc(NULL, DECODED_MARKS * sizeof(long long));
	}
	d->in = (char *)xrealloc(NULL, DECODED_IN);
	memcpy(d->in, head, n);
	d->ihi = n;
	d->fd = fd;
	pthread_mutex_init(&d->lock, NULL);
	pthread_cond_init(&d->changed, NULL);
	pthread_mutex_init(&d->worklock, NULL);
	pthread_cond_init(&d->workchanged, NULL);
	d->helpers = helpers;
	d->helper = (pthread_t *)xrealloc(NULL, (d->helpers + 1) * sizeof *d->helper);
	if (d->helpers > 0)
		d->pieces = (struct piece *)xrealloc(NULL, DECODED_MARKS * sizeof *d->pieces);
	__atomic_add_fetch(&decoders, 1, __ATOMIC_RELAXED);
	start(&d->thread, decoding, d);
}

struct decoded *
decoderbatch(struct decoder *d)
{
	struct decoded *b;

	if (d->over)
		return NULL;
	pthread_mutex_lock(&d->lock);
	while (d->full == 0)
		pthread_cond_wait(&d->changed, &d->lock);
	b = &d->batches[d->first];
	pthread_mutex_unlock(&d->lock);
	return b;
}

void
decodertaken(struct decoder *d)
{
	d->over = d->batches[d->first].ended;
	pthread_mutex_lock(&d->lock);
	d->first = (d->first + 1) % DECODED_AHEAD;
	d->full--;
	pthread_cond_broadcast(&d->changed);
	pthread_mutex_unlock(&d->lock);
}

void
decoderclose(struct decoder *d)
{
	int i;

	pthread_mutex_lock(&d->lock);
	__atomic_store_n(&d->stop, 1, __ATOMIC_RELAXED);
	pthread_cond_broadcast(&d->changed);
	pthread_mutex_unlock(&d->lock);
	pthread_join(d->thread, NULL);
	__atomic_sub_fetch(&decoders, 1, __ATOMIC_RELAXED);
	/* The thread is done sharing work out. */
	pthread_mutex_lock(&d->worklock);
	d->workquit = 1;
	pthread_cond_broadcast(&d->workchanged);
	pthread_mutex_unlock(&d->worklock);
	for (i = 0; i < d->started; i++)
		pthread_join(d->helper[i], NULL);
	free(d->helper);
	free(d->pieces);
	pthread_cond_destroy(&d->workchanged);
	pthread_mutex_destroy(&d->worklock);
	pthread_cond_destroy(&d->changed);
	pthread_mutex_destroy(&d->lock);
	for (i = 0; i < DECODED_AHEAD; i++) {
		free(d->batches[i].data);
		free(d->batches[i].markpos);
		free(d->batches[i].markoff);
	}
	free(d->in);
	d->end(d);
}
