/*
 * libFuzzer: bytes from the open web, through all that reads an input of
 * tag_counter_site, as a run reads a file: the format told (gzip, zstd,
 * WARC, ARC, plain), decompressed, its records, HTTP headers, chunked
 * transfer and Content-Encodings (gzip, deflate, br) undone, and the
 * pages counted. The first byte chooses one thread or two, so that
 * batches are also counted where a reader would hand them on.
 */
#include <stdint.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include "../site/pool.h"
#include "../site/read.h"
#include "../site/say.h"

enum { BATCH = 1 << 20 };

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static char path[64], *paths[1] = { path };
	static int fd = -1;
	struct reading how = {};
	struct run r = {};

	if (fd < 0) {
		if ((fd = memfd_create("input", 0)) < 0)
			fatal("memfd_create", "failed");
		snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
	}
	if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != (ssize_t)size)
		fatal("the input", "cannot be written");
	r.paths = paths;
	r.ninputs = 1;
	r.jobs = size > 0 && (data[0] & 1) ? 2 : 1;
	how.threads = r.jobs;
	r.batch = BATCH;
	r.read = readpath;
	r.how = &how;
	runall(&r);
	tallyfree(&r.total);
	return 0;
}
