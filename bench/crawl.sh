#!/usr/bin/env bash
# bench/crawl.sh [CRAWL.warc.gz]: tag_counter_site (the pages build) on a
# crawl of real pages, beside what only reads or decompresses it and the
# WARC reader of the web-archiving community. Without a crawl given, wget
# records one from nginx on the loopback serving Debian's rust-doc (some
# 30,000 pages of HTML with their scripts, styles, fonts and images), one
# gzip member a record, as crawlers write them.
#
# On the crawl: cat of it decompressed, zcat, igzip -dc and
# libdeflate-gunzip -c (each only decompressing), warcio.js with a regex
# tally, and tag_counter_site, also with --pages; then the crawl fetched
# from nginx on the loopback as it downloads, beside the same file on disk,
# curl alone, and curl piped into tag_counter_site, and one HTML record in
# a hundred read by byte ranges (--cdx) beside the whole; then the crawl as
# ArchiveTeam writes it, .warc.zst (a zstd frame a record, with a
# dictionary trained on its records in a skippable frame first), beside
# zstd -d with that dictionary on its frames alone; then four copies of the
# crawl, decompressed by libdeflate-gunzip on every core and counted by
# tag_counter_site, also as a machine of a cluster counts them (--shared),
# from which what a core counts a second and the cores a month of Common
# Crawl takes; then a stream of its pages, about 1 GB, on standard input,
# beside cat. Each group is one call of hyperfine (medians), with the CPU
# time (user and system) of each command and its peak memory.
#
# Goals: one file at most 0.75 times libdeflate-gunzip (which has one core),
# fetched at most 1.1 times the file on disk, and in zstd at most 0.75 times
# zstd -d; four files at most 1.1 times libdeflate-gunzip on every core, and
# 1.3 times its CPU time; the stream at most 3 times cat;
# --pages at most 1.1 times the plain report; at most 96 MiB of memory on
# the crawl and on the stream; less time than zcat, and at least 10 times faster than warcio.js. Exits 1
# when a goal is missed, 2 when a tool is missing or warcio disagrees.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
for tool in hyperfine nginx wget curl node igzip libdeflate-gunzip zstd python3 /usr/bin/time; do
	command -v $tool > /dev/null || [ -x /usr/sbin/$tool ] || {
		echo "bench: $tool is not installed (Debian: hyperfine nginx-light wget curl nodejs isal libdeflate-tools zstd)" >&2
		exit 2
	}
done
[ -d tests/warcio/node_modules/warcio ] ||
	{ echo "bench: warcio is not installed (npm ci --prefix tests/warcio)" >&2; exit 2; }
tmp=$(mktemp -d)
chmod a+rx "$tmp"
server=
trap '[ -n "$server" ] && kill $server; rm -rf "$tmp"' EXIT
export LC_ALL=C
jobs=$(nproc)

cmake --preset pages > /dev/null
cmake --build --preset pages > /dev/null
site=$root/build-pages/tag_counter_site

# nginx on the loopback: the docs on $port, to be crawled, and the crawl
# on the next port, to be fetched.
docs=/usr/share/doc/rust-doc/html
port=$((20000 + RANDOM % 20000))
mkdir "$tmp/nginx" "$tmp/serve"
printf '%s\n' 'daemon off;' "pid $tmp/nginx/pid;" 'events { }' \
	"http { include /etc/nginx/mime.types; access_log off; client_body_temp_path $tmp/nginx;" \
	"log_format sent '\$body_bytes_sent';" \
	"server { listen 127.0.0.1:$port; root $docs; }" \
	"server { listen 127.0.0.1:$((port + 1)); root $tmp/serve; access_log $tmp/nginx/sent sent; } }" \
	> "$tmp/nginx/conf"
"$(command -v nginx || echo /usr/sbin/nginx)" -c "$tmp/nginx/conf" -e "$tmp/nginx/error.log" &
server=$!
sleep 0.5
if [ $# -gt 0 ]; then
	crawl=$(realpath "$1")
else
	[ -d $docs ] || { echo "bench: no crawl given, and no $docs (Debian: rust-doc)" >&2; exit 2; }
	echo "bench: wget records a crawl of $docs (about a minute)" >&2
	(cd "$tmp" && wget -q -r -l inf -p -e robots=off -P "$tmp/files" --warc-file=crawl \
		"http://127.0.0.1:$port/index.html") || true
	rm -rf "$tmp/files"
	crawl=$tmp/crawl.warc.gz
fi
gzip -dc "$crawl" > "$tmp/crawl.warc"
pages=$(grep -a -c '^Content-Type: text/html' "$tmp/crawl.warc" || true)

# Ours agrees with warcio's.
"$site" "$crawl" > "$tmp/ours"
node tests/warcio/count.mjs "$crawl" > "$tmp/warcio"
cmp -s "$tmp/ours" "$tmp/warcio" || { echo "bench: warcio disagrees with us" >&2; exit 2; }

. bench/compare.sh
crawlbytes=$(wc -c < "$crawl")
printf 'tag_counter_site on a crawl: %s bytes of gzip, %s decompressed, %s HTML responses\n' \
	"$crawlbytes" "$(wc -c < "$tmp/crawl.warc")" "$pages"
header
compare 10 "cat (decompressed)=cat $tmp/crawl.warc" "zcat=zcat $crawl" "igzip -dc=igzip -dc $crawl" \
	"libdeflate-gunzip -c=libdeflate-gunzip -c $crawl" "tag_counter_site=$site $crawl" \
	"tag_counter_site --pages=$site --pages $crawl"
compare 3 "warcio.js, regex tally=node $root/tests/warcio/count.mjs $crawl"

# The crawl fetched from nginx on the loopback, as it downloads, beside the
# same file from disk, and beside curl piping it in.
cp "$crawl" "$tmp/serve/crawl.warc.gz"
url=http://127.0.0.1:$((port + 1))/crawl.warc.gz
"$site" "$url" > "$tmp/oursurl"
cmp -s "$tmp/ours" "$tmp/oursurl" || { echo "bench: the crawl fetched counts otherwise" >&2; exit 2; }
printf 'The crawl fetched from nginx on the loopback:\n'
header
compare 10 "from disk=$site $crawl" "URL=$site $url" "curl -s URL=curl -s $url" \
	"curl -s URL | tag_counter_site=curl -s $url | $site"

# One HTML record in a hundred, as an index query names them (warcio's
# CDXJ of the crawl), read alone by byte ranges from nginx, beside the
# whole file: the time, and the bytes nginx sent for one run of each.
(cd tests/warcio && npx --no-install warcio cdx-index "$crawl") |
	sed 's|"filename":"[^"]*"|"filename":"crawl.warc.gz"|' |
	grep '"mime":"text/html"' | awk 'NR % 100 == 1' > "$tmp/share.cdxj"
cdxrun="$site --cdx=$tmp/share.cdxj -B http://127.0.0.1:$((port + 1))/"
printf 'One HTML record in a hundred (%s), from an index, by byte ranges:\n' "$(wc -l < "$tmp/share.cdxj")"
header
compare 10 "--cdx, 1% of the pages=$cdxrun" "the whole file=$site $url"
for run in "--cdx=$cdxrun" "the whole file=$site $url"; do
	: > "$tmp/nginx/sent"
	${run#*=} > /dev/null
	awk -v name="${run%%=*}" '{ n += $1 } END { printf "  %-28s %d bytes sent\n", name, n }' \
		"$tmp/nginx/sent"
done
rm "$tmp/serve/crawl.warc.gz"

# The crawl in zstd, a frame a record, with a dictionary trained on every
# eighth record, kept in the skippable frame 0x184D2A5D before them.
mkdir "$tmp/records" "$tmp/frames"
node -e '
	const fs = require("fs"), b = fs.readFileSync(process.argv[1]);
	for (let at = 0, i = 0; at < b.length; i++) {
		const h = b.indexOf("\r\n\r\n", at) + 4;
		const n = Number(/\r\ncontent-length: *(\d+)/i.exec(b.slice(at, h).toString("latin1"))[1]);
		fs.writeFileSync(process.argv[2] + "/" + String(i).padStart(7, "0"), b.slice(at, h + n + 4));
		at = h + n + 4;
	}' "$tmp/crawl.warc" "$tmp/records"
(cd "$tmp/records" && ls | awk 'NR % 8 == 1' | xargs zstd -q --train -o "$tmp/dict" 2> /dev/null)
(cd "$tmp/records" && ls | xargs zstd -q -D "$tmp/dict" --output-dir-flat "$tmp/frames")
rm -r "$tmp/records"
(cd "$tmp/frames" && ls | xargs cat) > "$tmp/frames.zst"
rm -r "$tmp/frames"
{ python3 -c 'import os, struct, sys
sys.stdout.buffer.write(struct.pack("<II", 0x184D2A5D, os.path.getsize(sys.argv[1])))' "$tmp/dict"
  cat "$tmp/dict" "$tmp/frames.zst"; } > "$tmp/crawl.warc.zst"
"$site" "$tmp/crawl.warc.zst" > "$tmp/ourszst"
cmp -s "$tmp/ours" "$tmp/ourszst" || { echo "bench: the crawl in zstd counts otherwise" >&2; exit 2; }
printf 'The crawl in zstd, a frame a record, with its dictionary: %s bytes\n' "$(wc -c < "$tmp/crawl.warc.zst")"
header
compare 10 "zstd -d -D dict=zstd -q -d -c -D $tmp/dict $tmp/frames.zst" \
	"tag_counter_site, .warc.zst=$site $tmp/crawl.warc.zst"
rm "$tmp/frames.zst"

for i in 1 2 3 4; do ln -s "$crawl" "$tmp/copy$i.warc.gz"; done
printf 'Four copies, on %d cores:\n' "$jobs"
header
# As one machine of a cluster counts its share: --shared, this one the
# only machine, through GNU parallel.
compare 5 "four: libdeflate-gunzip=printf '%s\\n' $tmp/copy?.warc.gz | xargs -P $jobs -n 1 libdeflate-gunzip -c" \
	"four: tag_counter_site=$site $tmp/copy?.warc.gz" \
	"four: --shared -S $jobs/:=$site --shared -S $jobs/: $tmp/copy?.warc.gz"
awk -v t="${t[four: --shared -S $jobs/:]}" -v cores="$jobs" -v gz="$crawlbytes" -v pages="$pages" 'BEGIN {
	rate = 4 * gz / (t * cores)
	printf "A core of a cluster counts %.1f MB of gzip, %d pages, a second;\n", rate / 1e6, 4 * pages / (t * cores)
	printf "one month of Common Crawl (90 TB of gzip) in an hour takes %d cores\n", 90e12 / (rate * 3600) + 1
}'

# A stream of the crawl's pages, about 1 GB: its HTML files, twice over.
find "${docs:-/usr/share/doc/rust-doc/html}" -name '*.html' -print0 2> /dev/null | sort -z |
	xargs -0 cat > "$tmp/pages" || true
if [ -s "$tmp/pages" ]; then
	cat "$tmp/pages" "$tmp/pages" > "$tmp/stream"
	rm "$tmp/pages" "$tmp/crawl.warc"
	printf 'A stream of its pages, %s bytes, on standard input:\n' "$(wc -c < "$tmp/stream")"
	header
	compare 5 "stream: cat=cat < $tmp/stream" "stream: tag_counter_site=$site < $tmp/stream"
fi

echo "Goals:"
goal "a URL at most 1.1 times the file on disk ($(ratio "${t[URL]}" "${t[from disk]}"))" \
	"${t[URL]} <= 1.1 * ${t[from disk]}"
goal "at most 0.75 times libdeflate-gunzip ($(ratio "${t[tag_counter_site]}" "${t[libdeflate-gunzip -c]}"))" \
	"${t[tag_counter_site]} <= 0.75 * ${t[libdeflate-gunzip -c]}"
goal "less time than zcat" "${t[tag_counter_site]} < ${t[zcat]}"
goal "in zstd at most 0.75 times zstd -d ($(ratio "${t[tag_counter_site, .warc.zst]}" "${t[zstd -d -D dict]}"))" \
	"${t[tag_counter_site, .warc.zst]} <= 0.75 * ${t[zstd -d -D dict]}"
goal "at least 10 times faster than warcio.js ($(ratio "${t[warcio.js, regex tally]}" "${t[tag_counter_site]}"))" \
	"${t[warcio.js, regex tally]} >= 10 * ${t[tag_counter_site]}"
goal "--pages at most 1.1 times the plain report ($(ratio "${t[tag_counter_site --pages]}" "${t[tag_counter_site]}"))" \
	"${t[tag_counter_site --pages]} <= 1.1 * ${t[tag_counter_site]}"
goal "four files at most 1.1 times libdeflate-gunzip on every core ($(ratio "${t[four: tag_counter_site]}" "${t[four: libdeflate-gunzip]}"))" \
	"${t[four: tag_counter_site]} <= 1.1 * ${t[four: libdeflate-gunzip]}"
goal "four files at most 1.3 times its CPU time ($(ratio "${cpu[four: tag_counter_site]}" "${cpu[four: libdeflate-gunzip]}"))" \
	"${cpu[four: tag_counter_site]} <= 1.3 * ${cpu[four: libdeflate-gunzip]}"
goal "at most 96 MiB on the crawl (${mem[tag_counter_site]})" "${mem[tag_counter_site]} <= 96"
if [ -n "${t[stream: tag_counter_site]:-}" ]; then
	goal "the stream at most 3 times cat ($(ratio "${t[stream: tag_counter_site]}" "${t[stream: cat]}"))" \
		"${t[stream: tag_counter_site]} <= 3 * ${t[stream: cat]}"
	goal "at most 96 MiB on the stream (${mem[stream: tag_counter_site]})" "${mem[stream: tag_counter_site]} <= 96"
fi
[ $missed = 0 ] && echo "every goal met"
exit $missed
