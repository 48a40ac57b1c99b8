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
# tally, and tag_counter_site; then four copies of the crawl, decompressed
# by libdeflate-gunzip on every core and counted by tag_counter_site, also
# as a machine of a cluster counts them (--shared), from which what a core
# counts a second and the cores a month of Common Crawl takes. On a
# stream of its pages, about 1 GB, tag_counter_site beside tag_counter
# alone on the same text cut beforehand into 8 MiB pieces, one run a piece
# on every core. Times are hyperfine's medians.
#
# Goals: less time than zcat; at most 1.5 times libdeflate-gunzip; at
# least 10 times faster than warcio.js; four files at most 2 times
# libdeflate-gunzip on every core; the stream at most 1.3 times tag_counter
# alone. Exits 1 when a goal is missed, 2 when a tool is missing or warcio
# disagrees.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
for tool in hyperfine nginx wget node igzip libdeflate-gunzip; do
	command -v $tool > /dev/null || [ -x /usr/sbin/$tool ] || {
		echo "bench: $tool is not installed (Debian: hyperfine nginx-light wget nodejs isal libdeflate-tools)" >&2
		exit 2
	}
done
[ -d tests/warcio/node_modules/warcio ] ||
	{ echo "bench: warcio is not installed (npm ci --prefix tests/warcio)" >&2; exit 2; }
tmp=$(mktemp -d)
chmod a+rx "$tmp"
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C
jobs=$(nproc)

cmake --preset pages > /dev/null
cmake --build --preset pages > /dev/null
site=$root/build-pages/tag_counter_site
prog=$root/build-pages/tag_counter

if [ $# -gt 0 ]; then
	crawl=$(realpath "$1")
else
	docs=/usr/share/doc/rust-doc/html
	[ -d $docs ] || { echo "bench: no crawl given, and no $docs (Debian: rust-doc)" >&2; exit 2; }
	port=$((20000 + RANDOM % 20000))
	mkdir "$tmp/nginx"
	printf '%s\n' 'daemon off;' "pid $tmp/nginx/pid;" 'events { }' \
		"http { include /etc/nginx/mime.types; access_log off; client_body_temp_path $tmp/nginx;" \
		"server { listen 127.0.0.1:$port; root $docs; } }" > "$tmp/nginx/conf"
	"$(command -v nginx || echo /usr/sbin/nginx)" -c "$tmp/nginx/conf" -e "$tmp/nginx/error.log" &
	server=$!
	sleep 0.5
	echo "bench: wget records a crawl of $docs (about a minute)" >&2
	(cd "$tmp" && wget -q -r -l inf -p -e robots=off -P "$tmp/files" --warc-file=crawl \
		"http://127.0.0.1:$port/index.html") || true
	kill $server
	rm -rf "$tmp/files"
	crawl=$tmp/crawl.warc.gz
fi
gzip -dc "$crawl" > "$tmp/crawl.warc"
pages=$(grep -a -c '^Content-Type: text/html' "$tmp/crawl.warc" || true)

# Ours agrees with warcio's.
"$site" "$crawl" > "$tmp/ours"
node tests/warcio/count.mjs "$crawl" > "$tmp/warcio"
cmp -s "$tmp/ours" "$tmp/warcio" || { echo "bench: warcio disagrees with us" >&2; exit 2; }

# median NAME RUNS COMMAND: hyperfine's median, in seconds.
median() {
	printf '%s\n' "$3" > "$tmp/command.sh"
	hyperfine --warmup 1 --runs "$2" --style none --export-csv "$tmp/t.csv" \
		"sh $tmp/command.sh > /dev/null" > "$tmp/hyperfine.log" 2>&1 ||
		{ cat "$tmp/hyperfine.log" >&2; exit 2; }
	awk -F, 'NR == 2 { print $4 }' "$tmp/t.csv"
}
declare -A t
printf 'tag_counter_site on a crawl: %s bytes of gzip, %s decompressed, %s HTML responses\n' \
	"$(wc -c < "$crawl")" "$(wc -c < "$tmp/crawl.warc")" "$pages"
for row in "cat:cat $tmp/crawl.warc" "zcat:zcat $crawl" "igzip -dc:igzip -dc $crawl" \
    "libdeflate-gunzip -c:libdeflate-gunzip -c $crawl" \
    "warcio.js, regex tally:node $root/tests/warcio/count.mjs $crawl" "tag_counter_site:$site $crawl"; do
	name=${row%%:*}
	runs=10
	[[ $name = warcio* ]] && runs=3
	t[$name]=$(median "$name" $runs "${row#*:}")
	printf '  %-24s %8.3f s\n' "$name" "${t[$name]}"
done

for i in 1 2 3 4; do ln -s "$crawl" "$tmp/copy$i.warc.gz"; done
t[four libdeflate]=$(median four 5 "printf '%s\n' $tmp/copy?.warc.gz | xargs -P $jobs -n 1 libdeflate-gunzip -c")
t[four ours]=$(median four 5 "$site $tmp/copy?.warc.gz")
# As one machine of a cluster counts its share: --shared, this one the
# only machine, through GNU parallel.
t[four shared]=$(median four 5 "$site --shared -S $jobs/: $tmp/copy?.warc.gz")
printf 'Four copies, on %d cores:\n' "$jobs"
printf '  %-24s %8.3f s\n' "libdeflate-gunzip -c" "${t[four libdeflate]}" tag_counter_site "${t[four ours]}" \
	"tag_counter_site --shared" "${t[four shared]}"
awk -v t="${t[four shared]}" -v cores="$jobs" -v gz="$(wc -c < "$crawl")" -v pages="$pages" 'BEGIN {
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
	mkdir "$tmp/cut"
	tr '\t\0\032' '   ' < "$tmp/stream" | (cd "$tmp/cut" && split -C 8M)
	t[stream alone]=$(median alone 5 "ls $tmp/cut/* | xargs -P $jobs -n 1 sh -c '$prog < \$0'")
	t[stream ours]=$(median stream 5 "$site < $tmp/stream")
	printf 'A stream of its pages, %s bytes:\n' "$(wc -c < "$tmp/stream")"
	printf '  %-24s %8.3f s\n' "tag_counter, pieces cut" "${t[stream alone]}" tag_counter_site "${t[stream ours]}"
fi

# goal TEXT EXPRESSION: met when awk finds the expression true.
missed=0
goal() {
	if awk "BEGIN { exit !($2) }"; then
		echo "  met: $1"
	else
		echo "  GOAL MISSED: $1"
		missed=1
	fi
}
echo "Goals:"
goal "less time than zcat" "${t[tag_counter_site]} < ${t[zcat]}"
goal "at most 1.5 times libdeflate-gunzip ($(awk "BEGIN { printf \"%.2f\", ${t[tag_counter_site]} / ${t[libdeflate-gunzip -c]} }"))" \
	"${t[tag_counter_site]} <= 1.5 * ${t[libdeflate-gunzip -c]}"
goal "at least 10 times faster than warcio.js ($(awk "BEGIN { printf \"%.1f\", ${t[warcio.js, regex tally]} / ${t[tag_counter_site]} }"))" \
	"${t[warcio.js, regex tally]} >= 10 * ${t[tag_counter_site]}"
goal "four files at most 2 times libdeflate-gunzip ($(awk "BEGIN { printf \"%.2f\", ${t[four ours]} / ${t[four libdeflate]} }"))" \
	"${t[four ours]} <= 2 * ${t[four libdeflate]}"
if [ -n "${t[stream ours]:-}" ]; then
	goal "the stream at most 1.3 times tag_counter alone ($(awk "BEGIN { printf \"%.2f\", ${t[stream ours]} / ${t[stream alone]} }"))" \
		"${t[stream ours]} <= 1.3 * ${t[stream alone]}"
fi
[ $missed = 0 ] && echo "every goal met"
exit $missed
