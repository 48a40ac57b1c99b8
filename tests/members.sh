#!/usr/bin/env bash
# tag_counter_site on one crawl of a gzip member or a zstd frame a record,
# decompressed on several threads at once (-j): each report must be what
# warcio finds, whatever the threads, from a file, standard input or a URL.
# The crawl holds what looks like a member's start but is not one: a
# .warc.gz stored as a record's payload (its members kept as they are
# inside the member that holds them), a page of bytes that do not
# compress with gzip headers followed by "WARC/1.0" text, hundreds of
# small records, and a page larger than a batch. Damaged, it must be said
# and counted as with one thread.
#
#	members.sh WARCIO_DIR COMMAND...
# WARCIO_DIR holds count.mjs and warcio (npm ci there). Exits 77, saying
# why, when this machine lacks a tool the test needs.
warcio=$1
shift
. "$(dirname "$0")/testing.sh"
export LC_ALL=C TMPDIR=$tmp/tmp
mkdir -p "$TMPDIR"
LIMIT=120

[ -x "$(command -v nginx || echo /usr/sbin/nginx)" ] || skip "no nginx (Debian: nginx-light)"
for tool in wget node zstd gzip cc; do
	command -v $tool > /dev/null || skip "no $tool (Debian: wget, nodejs, zstd, gzip, gcc)"
done
[ -d "$warcio/node_modules/warcio" ] || skip "warcio is not installed (npm ci --prefix $warcio)"

# The site: small pages, each a member of a few hundred bytes in the
# crawl; a page of bytes that do not compress, which deflate stores as
# they are, gzip headers and WARC text among them; a page larger than a
# batch; and, once crawled, the crawl itself as a file.
www=$tmp/www
mkdir -p "$www/p"
awk -v dir="$www/p" 'BEGIN {
	split("div span a p li ul td em strong h2 nav", tags)
	for (i = 0; i < 400; i++) {
		f = sprintf("%s/%d.html", dir, i)
		printf "<html><title>%d</title>\n", i > f
		for (j = 0; j < i % 7; j++)
			printf "<%s>w%d</%s>\n", tags[1 + (i + j) % 11], j, tags[1 + (i + j) % 11] > f
		printf "<a href=\"/p/%d.html\">n</a></html>\n", (i + 1) % 400 > f
	}
}'
# Bytes that do not compress: deflate stores them as they are, and with
# them gzip headers more than its window apart (nearer, they would be
# matched).
node -e '
	let x = 7;
	const fs = require("fs"), noise = (n) => {
		const b = Buffer.alloc(n);
		for (let i = 0; i < n; i++) {
			do { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; } while ((x & 255) === 60);
			b[i] = x & 255;
		}
		return b;
	};
	const out = [];
	for (let k = 0; k < 24; k++)
		out.push(noise(5000), Buffer.from("\x1f\x8b\x08\x00", "latin1"), noise(6),
			Buffer.from("WARC/1.0\r\nWARC-Type: response\r\n\r\n<p class=\"k" + k + "\">", "latin1"));
	out.push(Buffer.from("<em>end</em>\n"));
	fs.writeFileSync(process.argv[1] + "/magic.html", Buffer.concat(out));
	for (let k = 0; k < 8; k++)
		fs.writeFileSync(process.argv[1] + "/r" + k + ".bin", noise(40000));' "$www"
rep '<div><b>x</b> <i>y</i></div>\n' 200000 > "$www/big.html"
printf '<html><a href="/p/0.html">p</a> <a href="/magic.html">m</a> <a href="/big.html">b</a>
<a href="/inner.warc.gz">c</a> <a href="/r0.bin">0</a> <a href="/r1.bin">1</a> <a href="/r2.bin">2</a>
<a href="/r3.bin">3</a> <a href="/r4.bin">4</a> <a href="/r5.bin">5</a> <a href="/r6.bin">6</a>
<a href="/r7.bin">7</a></html>\n' > "$www/index.html"
# Crawled first, with a stand-in for the crawl.
gzip -c "$www/index.html" > "$www/inner.warc.gz"

. "$(dirname "$0")/nginx.sh"
trap 'nginx_stop; rm -rf "$tmp"' EXIT
nginx_start "server { listen 127.0.0.1:$port; root $www; }"
# crawl NAME: wget's crawl of the site, a gzip member a record.
crawl() {
	(cd "$tmp" && wget -q -r -l inf -p -e robots=off -P "$tmp/$1.files" --warc-file="$1" \
		"http://127.0.0.1:$port/")
	check "wget crawls the site ($1)" test $? = 0
}
crawl inner
cp "$tmp/inner.warc.gz" "$www/inner.warc.gz"
crawl outer

# The file: the crawl three times over, so that it takes several batches.
cat "$tmp/outer.warc.gz" "$tmp/outer.warc.gz" "$tmp/outer.warc.gz" > "$tmp/c.warc.gz"
gzip -dc "$tmp/c.warc.gz" > "$tmp/c.warc"
records=$(grep -a -c '^WARC/1.0' "$tmp/c.warc")
starts=$(grep -a -o $'\x1f\x8b\x08' "$tmp/c.warc.gz" | wc -l)
check "the crawl holds gzip headers inside its members" test "$starts" -gt $((records + 20))
check "the crawl holds a member larger than a batch" test "$(wc -c < "$www/big.html")" -gt $((4 << 20))

# The same in zstd, a frame a record: with a dictionary trained on its
# records in a skippable frame first, as ArchiveTeam writes them, and
# without one.
mkdir "$tmp/records"
node -e '
	const fs = require("fs"), b = fs.readFileSync(process.argv[1]);
	for (let at = 0, i = 0; at < b.length; i++) {
		const h = b.indexOf("\r\n\r\n", at) + 4;
		const n = Number(/\r\ncontent-length: *(\d+)/i.exec(b.slice(at, h).toString("latin1"))[1]);
		fs.writeFileSync(process.argv[2] + "/" + String(i).padStart(7, "0"), b.slice(at, h + n + 4));
		at = h + n + 4;
	}' "$tmp/c.warc" "$tmp/records"
check "the records, split" test "$(ls "$tmp/records" | wc -l)" = "$records"
(cd "$tmp/records" && find . -size -64k | xargs zstd -q --train -o "$tmp/dict" 2> /dev/null)
# frames NAME [ZSTD-ARG...]: each record a frame, one after another.
frames() {
	mkdir "$tmp/$1.frames"
	(cd "$tmp/records" && ls | xargs zstd -q "${@:2}" --output-dir-flat "$tmp/$1.frames")
	(cd "$tmp/$1.frames" && ls | xargs cat)
}
frames plain > "$tmp/plain.warc.zst"
{
	node -e 'const b = Buffer.alloc(8); b.writeUInt32LE(0x184D2A5D, 0);
		b.writeUInt32LE(require("fs").statSync(process.argv[1]).size, 4); process.stdout.write(b)' "$tmp/dict"
	cat "$tmp/dict"
	frames dict -D "$tmp/dict"
} > "$tmp/c.warc.zst"
check "the frames need their dictionary" test "$(zstd -q -dc "$tmp/c.warc.zst" 2> /dev/null | wc -c)" -lt \
	"$(wc -c < "$tmp/c.warc")"

node "$warcio/count.mjs" "$tmp/c.warc.gz" > "$tmp/want"
check "warcio finds the pages of the crawl" grep -q -x $'html found: 1203\r' "$tmp/want"
cp "$tmp/c.warc.gz" "$tmp/c.warc.zst" "$tmp/plain.warc.zst" "$www/"
for f in c.warc.gz c.warc.zst plain.warc.zst; do
	for j in 1 2 3 4 8; do
		same "$f, -j $j" "$tmp/want" -j $j "$tmp/$f"
	done
	stdin=$tmp/$f same "$f on standard input, -j 4" "$tmp/want" -j 4
	# From a pipe, read ahead as it comes.
	exec 5< <(cat "$tmp/$f")
	stdin=/dev/fd/5 same "$f through a pipe, -j 4" "$tmp/want" -j 4
	exec 5<&-
	same "$f from a URL, -j 4" "$tmp/want" -j 4 "http://127.0.0.1:$port/$f"
done

# alike NAME FILE: the file, damaged, is said and counted at every -j as
# with one thread. (Where the damage falls differs from one crawl to the
# next: a member may end at a cut, a byte of a gzip header's time change.)
alike() {
	local name=$1 file=$2 j status
	run -j 1 "$file" > "$tmp/out1" 2> "$tmp/err1"
	status=$?
	check "$name, -j 1: ends" test $status -le 1
	for j in 2 4; do
		run -j $j "$file" > "$tmp/out" 2> "$tmp/err"
		check "$name, -j $j: the status" test $? = $status
		check "$name, -j $j: the report" cmp "$tmp/out" "$tmp/out1"
		check "$name, -j $j: what is said" cmp "$tmp/err" "$tmp/err1"
	done
}

# flip FILE OFFSET: FILE with the byte at OFFSET changed, in $tmp/d.
flip() {
	cp "$1" "$tmp/d"
	printf "\\x$(printf %02x $((($(od -An -tu1 -j "$2" -N1 "$1") ^ 0x5a))))" |
		dd of="$tmp/d" bs=1 seek="$2" conv=notrunc 2> /dev/null
}

for f in c.warc.gz c.warc.zst; do
	size=$(wc -c < "$tmp/$f")
	for o in $((size / 3 + 11)) $((size / 2 + 7)) $((size * 4 / 5 + 3)); do
		flip "$tmp/$f" $o
		alike "$f: byte $o changed" "$tmp/d"
		head -c $o "$tmp/$f" > "$tmp/d"
		alike "$f: cut at $o" "$tmp/d"
	done
	# Junk before a member or frame (or what looks like one), after the
	# first batch.
	o=$(grep -a -b -o $'\x1f\x8b\x08\|\x28\xb5\x2f\xfd' "$tmp/$f" | cut -d: -f1 |
		awk -v half=$((size / 2)) '$1 > half { print; exit }')
	{ head -c "$o" "$tmp/$f"; printf 'junk'; tail -c +$((o + 1)) "$tmp/$f"; } > "$tmp/d"
	alike "$f: junk inserted at $o" "$tmp/d"
done

# A read error halfway through the file, read ahead or not: what came
# before it is counted, and the error said, as with one thread. A shim
# makes read() fail past a point; a sanitizer's runtime must be loaded
# first, so only the build without one takes it.
if ! ldd "${PROG[-1]}" 2> /dev/null | grep -q 'lib[at]san'; then
	cat > "$tmp/eio.c" <<'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

static long long got;

ssize_t
read(int fd, void *buf, size_t n)
{
	static ssize_t (*real)(int, void *, size_t);
	struct stat st;
	ssize_t r;

	if (real == NULL)
		real = (ssize_t (*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < (1 << 20))
		return real(fd, buf, n);
	if (__atomic_load_n(&got, __ATOMIC_RELAXED) >= atoll(getenv("EIO_AFTER"))) {
		errno = EIO;
		return -1;
	}
	if ((r = real(fd, buf, n > 65536 ? 65536 : n)) > 0)
		__atomic_add_fetch(&got, r, __ATOMIC_RELAXED);
	return r;
}
EOF
	cc -shared -fPIC -o "$tmp/eio.so" "$tmp/eio.c" -ldl
	check "the shim that fails read() is built" test -f "$tmp/eio.so"
	for f in c.warc.gz c.warc.zst; do
		export EIO_AFTER=$(($(wc -c < "$tmp/$f") / 2)) LD_PRELOAD=$tmp/eio.so
		alike "$f: a read error halfway" "$tmp/$f"
		unset EIO_AFTER LD_PRELOAD
		check "$f: a read error halfway: said" grep -q 'Input/output error' "$tmp/err1"
	done
fi
finish
