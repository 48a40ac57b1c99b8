#!/usr/bin/env bash
# Hostile inputs, made here, small: a name that never ends (in gzip, zstd,
# brotli within a crawl, a pipe), many distinct names, reports that do not
# end, names that would write to the terminal. Each is named and left out,
# under a cap on memory, and every other input is still counted.
#
#	bounds.sh COMMAND...
. "$(dirname "$0")/testing.sh"
export LC_ALL=C TMPDIR=$tmp/tmp
mkdir -p "$TMPDIR"
for tool in zstd brotli gzip /usr/bin/time node; do
	command -v $tool > /dev/null || skip "no $tool (Debian: zstd, brotli, gzip, time, nodejs)"
done
# The sanitizers take terabytes of address space for their shadow: there
# the runs are not capped, only checked.
CAP=${CAP:-262144}
ldd "${PROG[-1]}" 2> /dev/null | grep -q 'lib[at]san' && CAP=unlimited

# said REGEXES FILE: each line of FILE matches the line of REGEXES (an
# extended regular expression a line) of the same place, and no more.
said() {
	local -a want got
	local i
	mapfile -t want <<< "$1"
	[ -z "$1" ] && want=()
	mapfile -t got < "$2"
	[ ${#want[@]} = ${#got[@]} ] || return 1
	for ((i = 0; i < ${#want[@]}; i++)); do
		[[ ${got[i]} =~ ${want[i]} ]] || return 1
	done
}

# capped NAME STATUS WANT-FILE ERR-REGEX ARG...: the command on ARGs (with
# $stdin on its standard input) under the cap on memory, with this status,
# report, and standard error as said() takes ERR-REGEX.
capped() {
	local name=$1 status=$2 want=$3 err=$4 got failed=$fail
	shift 4
	(ulimit -v "$CAP"; exec timeout "${LIMIT:-60}" "${PROG[@]}" "$@") \
	    < "${stdin:-/dev/null}" > "$tmp/out" 2> "$tmp/err"
	got=$?
	check "$name: status $got, expected $status" test "$got" = "$status"
	check "$name: the report" cmp "$tmp/out" "$want"
	check "$name: what is said" said "$err" "$tmp/err"
	[ "$fail" = "$failed" ] || head -c 2000 "$tmp/err" | head -5
	return 0
}

# 1. A name that never ends, far past what the cap would hold: named (the
# file, where, its first bytes) and left out, the names after it and the
# other inputs counted.
A=$((600 << 20))
as() { head -c "$1" /dev/zero | tr '\0' a; }
printf '<ok><b>' > "$tmp/ok.html"
{ printf '<x>\n<'; as $A; printf '\n<after>'; } | gzip -1 > "$tmp/bomb.html.gz"
{ printf '<x>\n<'; as $A; printf '\n<after>'; } | zstd -1 -q > "$tmp/bomb.html.zst"
{ printf '<x>\n<'; as $A; printf '\n<after>'; } | brotli -q 1 -c > "$tmp/body.br"
{ printf 'HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: br\r\n\r\n'
  cat "$tmp/body.br"; } > "$tmp/http"
{ printf 'WARC/1.1\r\nWARC-Type: response\r\nWARC-Target-URI: http://example.com/\r\n'
  printf 'Content-Type: application/http; msgtype=response\r\n'
  printf 'Content-Length: %d\r\n\r\n' "$(wc -c < "$tmp/http")"
  cat "$tmp/http"; printf '\r\n\r\n'; } > "$tmp/bomb.warc"
printf 'ok found: 1\r\nb found: 1\r\nx found: 1\r\nafter found: 1\r\n' > "$tmp/want"
long="byte 4 of its pages' text, <a{31}\.\.\.: a name longer than --max-name, left out"
for f in bomb.html.gz bomb.html.zst bomb.warc; do
	for j in 1 2; do
		capped "$f, -j $j" 1 "$tmp/want" "^tag_counter_site: $tmp/$f: $long\$" \
		    -j $j "$tmp/ok.html" "$tmp/$f"
	done
done
# Offsets are of the text, whatever the coding.
capped "a bound of 1M" 1 "$tmp/want" "^tag_counter_site: $tmp/bomb.html.gz: $long\$" \
    --max-name=1M "$tmp/ok.html" "$tmp/bomb.html.gz"
printf 'x found: 1\r\nafter found: 1\r\n' > "$tmp/want"
stdin=<(zstd -d -c "$tmp/bomb.html.zst") capped "a pipe" 1 "$tmp/want" \
    "^tag_counter_site: standard input: $long\$"
# With --results, the run ends, and what it ends with is kept as said.
printf 'ok found: 1\r\nb found: 1\r\nx found: 1\r\nafter found: 1\r\n' > "$tmp/want"
for try in 1 2; do
	capped "--results, try $try" 1 "$tmp/want" "^tag_counter_site: $tmp/bomb.html.zst: $long\$" \
	    --results="$tmp/kept" "$tmp/ok.html" "$tmp/bomb.html.zst"
done
# A bound that is no size, or out of its range, is wrong use.
for size in 0 1023K 2G 1.5X abc -1M ''; do
	capped "--max-name='$size'" 2 /dev/null "^tag_counter_site: invalid size: '$size'\$
^Try 'tag_counter_site --help' for more information\.\$" --max-name="$size" "$tmp/ok.html"
done
# The longest name that may be is counted; one byte more is not.
{ printf '<'; as $((1 << 20)); printf ' <'; as $(((1 << 20) + 1)); printf '\n<z>'; } > "$tmp/edge.html"
{ printf '%s found: 1\r\nz found: 1\r\n' "$(as $((1 << 20)))"; } > "$tmp/want"
for j in 1 2; do
	capped "at the bound, -j $j" 1 "$tmp/want" \
	    "^tag_counter_site: $tmp/edge.html: byte 1048578 of its pages' text, <a{31}\.\.\.: a name longer than --max-name, left out\$" \
	    -j $j --max-name=1M "$tmp/edge.html"
done
# A list whose line never ends: named, and the lines after it read.
{ echo "$tmp/ok.html"; as $A; printf '\n%s\n' "$tmp/ok.html"; } | gzip -1 > "$tmp/bomb.list.gz"
printf 'ok found: 2\r\nb found: 2\r\n' > "$tmp/want"
capped "a list's line that never ends" 1 "$tmp/want" \
    "^tag_counter_site: $tmp/bomb.list.gz: line 2: longer than 1 MiB, left out\$" -i "$tmp/bomb.list.gz"
rm -f "$tmp"/bomb.* "$tmp/body.br" "$tmp/http"

# 2. Distinct names: a tally of every one, once, whatever the threads; a
# thread's batches hold no more than a batch's worth each.
# Six million names take some 560 MB. Each thread more holds at most four
# batches more, each with the tally of its own names, some 10 MiB when
# every name is new: three threads more, some 130 MiB, however the
# threads are scheduled. A tally of its own names for each thread would
# take some 400 MB more.
seq 6000000 | awk '{ printf "<n%d>\n", $1 }' > "$tmp/distinct.html"
seq 6000000 | awk '{ printf "n%d found: 1\r\n", $1 }' > "$tmp/want"
for j in 1 4; do
	/usr/bin/time -f %M -o "$tmp/rss.$j" "${PROG[@]}" -j $j "$tmp/distinct.html" > "$tmp/out"
	check "6 million names, -j $j" cmp "$tmp/out" "$tmp/want"
done
if [ "$CAP" != unlimited ]; then
	check "memory at -j 4 ($(cat "$tmp/rss.4") KB) within 160 MiB of -j 1's ($(cat "$tmp/rss.1") KB)" \
	    test "$(cat "$tmp/rss.4")" -le $(($(cat "$tmp/rss.1") + 163840))
fi
rm -f "$tmp/distinct.html" "$tmp/want"

# 3. --sum: a line that memory cannot hold is an error, never the end of
# the reports, and no total of part of them is printed.
if [ "$CAP" != unlimited ]; then
	printf 'a found: 1\r\n' > "$tmp/rep"
	{ cat "$tmp/rep"; as $((300 << 20)); printf ' found: 1\r\n'; cat "$tmp/rep"; } > "$tmp/big"
	: > "$tmp/want"
	stdin=$tmp/big capped "--sum, a line too long for memory" 1 "$tmp/want" \
	    '^tag_counter_site: standard input: line 2: a line too long for memory$' --sum
	rm -f "$tmp/big"
fi
printf 'a found: 2\r\n' > "$tmp/want"
stdin=<(printf 'a found: 1\r\na found: 1') capped "--sum, a last line with no line feed" 0 \
    "$tmp/want" '' --sum
# 4. URLs: a server that sends a byte a second has stalled; one that
# drops every transfer after 3,000 bytes, ranges offered, is given up
# after the tries a URL may have in all, however far each came; one that
# is slow but not below the floor, after the time a URL may have; and a
# redirect to ftp:// is not followed. Each is named, the rest counted.
mkdir -p "$tmp/srv"
printf '<ok><b>' > "$tmp/srv/ok.html"
{ printf '<slow>\n'; yes '<p>x</p>' | head -c 60000; } > "$tmp/srv/page.html"
node "$(dirname "$0")/breaking-server.mjs" "$tmp/srv" "$tmp/bport" "$tmp/blog" &
breaker=$!
trap 'kill $breaker 2> /dev/null; wait; rm -rf "$tmp"' EXIT
for ((i = 0; i < 200; i++)); do [ -s "$tmp/bport" ] && break; sleep 0.1; done
check "the server that breaks is up" test -s "$tmp/bport"
U=http://127.0.0.1:$(cat "$tmp/bport")
printf 'ok found: 1\r\nb found: 1\r\n' > "$tmp/want"
# fetched NAME SECONDS ERR-REGEX URL [ENV...]: the URL, then one that is
# served whole, within SECONDS, status 1.
fetched() {
	local name=$1 most=$2 err=$3 url=$4 began=$SECONDS
	shift 4
	: > "$tmp/blog"
	stdin=/dev/null capped "$name" 1 "$tmp/want" "^tag_counter_site: $url: $err, left out\$" \
	    --retries 1 "$url" "$U/ok/ok.html"
	check "$name: within $most s (took $((SECONDS - began)))" test $((SECONDS - began)) -le "$most"
}
export TAG_COUNTER_SITE_LOW_SPEED=1000 TAG_COUNTER_SITE_LOW_SPEED_TIME=2
fetched "a byte a second" 15 'Operation too slow\. .* \(after 2 tries\)' "$U/crawl/page.html"
TAG_COUNTER_SITE_URL_TRIES=4 fetched "every try further" 15 \
    '.* \(given up after 4 tries in [0-9]+ s\)' "$U/chunks/page.html"
check "every try further: four tries, each from where the last broke" test \
    "$(grep '^/chunks' "$tmp/blog" | cut -d ' ' -f 2 | tr '\n' ' ')" = "- bytes=3000- bytes=6000- bytes=9000- "
TAG_COUNTER_SITE_LOW_SPEED=0 TAG_COUNTER_SITE_URL_TIME=3 fetched "slow, not stalled" 10 \
    '.* \(given up after 1 try in [0-9]+ s\)' "$U/crawl/page.html"
fetched "a redirect to ftp://" 10 '.*ftp.*' "$U/toftp/page.html"
check "a redirect to ftp://: asked for once" test "$(grep -c '^/toftp' "$tmp/blog")" = 1
unset TAG_COUNTER_SITE_LOW_SPEED TAG_COUNTER_SITE_LOW_SPEED_TIME

# 5. --results trusts no file of its folder: a journal that is a link to
# /dev/zero, a FIFO, one torn, one of garbage that says it is huge, are
# not read as results, and their input is counted again; an input changed
# since (its size or time of change; a URL's ETag) is too.
K=$tmp/k
printf '<one>' > "$tmp/page.html"
printf 'one found: 1\r\n' > "$tmp/want"
capped "--results, kept" 0 "$tmp/want" '' --results="$K" "$tmp/page.html"
kept=$(ls "$K"/journal.*)
check "--results: one kept, and how, nothing else left" \
	test "$(ls -A "$K" | tr '\n' ' ')" = "$(basename "$kept") made-as " -a "$(keptof "$K")" = 1
cp "$kept" "$tmp/journal"
# A folder is held to the options that change what a report holds: a
# report kept under another --status or --max-name is never taken as this
# run's; the same options, given otherwise, are the same.
for opts in "--status=200" "--max-name=2M" "--status=2xx --max-name=16M"; do
	capped "--results begun otherwise, then $opts" 2 /dev/null \
	    "^tag_counter_site: --results: the folder holds reports made with status any; max-name 16777216: give the same, or another folder\$
^Try 'tag_counter_site --help' for more information\.\$" $opts --results="$K" "$tmp/page.html"
done
capped "--results, the same options given otherwise" 0 "$tmp/want" '' --max-name=16384K --results="$K" "$tmp/page.html"

torn=$(($(wc -c < "$tmp/journal") - 3))
for how in "ln -s /dev/zero|a link to /dev/zero" "mkfifo|a FIFO" \
    "head -c $torn $tmp/journal >|torn at its end" "head -c 40 $tmp/journal >|cut in its first line" \
    "sed 's/^one /eno /' $tmp/journal >|not what its CRC says" \
    "printf 'tag_counter_site entry r 1073741824 00000000\\n' >|a garbage entry" \
    "truncate -s 3G|3 GB of nothing"; do
	rm -f "$K"/journal.*
	eval "${how%%|*} \"\$kept\""
	[ "${how#*|}" = "a garbage entry" ] && truncate -s 1G "$kept"
	LIMIT=20 capped "--results, a journal ${how#*|}" 0 "$tmp/want" '' --results="$K" "$tmp/page.html"
	check "--results, a journal ${how#*|}: kept again, in another" \
		test "$(find "$K" -name 'journal.*' -type f ! -path "$kept" -exec cat {} + |
		    grep -ac '^tag_counter_site entry r ')" = 1
done
rm -f "$kept"
# Of the same size and time, the report kept stands (the bytes are not
# read again); of another time or size, the input is counted again.
touch -r "$tmp/page.html" "$tmp/ref"
printf '<two>' > "$tmp/page.html"
touch -r "$tmp/ref" "$tmp/page.html"
capped "--results, the same size and time" 0 "$tmp/want" '' --results="$K" "$tmp/page.html"
touch -d '2001-01-01' "$tmp/page.html"
printf 'two found: 1\r\n' > "$tmp/want"
capped "--results, another time" 0 "$tmp/want" '' --results="$K" "$tmp/page.html"
printf '<three>' > "$tmp/page.html"
touch -d '2001-01-01' "$tmp/page.html"
printf 'three found: 1\r\n' > "$tmp/want"
capped "--results, another size" 0 "$tmp/want" '' --results="$K" "$tmp/page.html"
# Gone (moved to other storage), it cannot be told changed: the report
# kept stands, as for a server that does not answer.
mv "$tmp/page.html" "$tmp/moved.html"
capped "--results, the file gone" 0 "$tmp/want" '' --results="$K" "$tmp/page.html"
mv "$tmp/moved.html" "$tmp/page.html"
# A URL: its ETag and length asked for (HEAD), and fetched only if they
# are not what they were.
cp "$tmp/srv/ok.html" "$tmp/srv/moving.html"
printf 'ok found: 1\r\nb found: 1\r\n' > "$tmp/want"
for try in 1 2; do
	: > "$tmp/blog"
	capped "--results, a URL as it was, try $try" 0 "$tmp/want" '' --results="$K" "$U/ok/ok.html"
done
check "--results, a URL as it was: asked for, not fetched" test "$(cat "$tmp/blog")" = "HEAD /ok/ok.html -"
capped "--results, a URL, kept" 0 "$tmp/want" '' --results="$K" "$U/ok/moving.html"
printf '<moved>\n' > "$tmp/srv/moving.html"
printf 'moved found: 1\r\n' > "$tmp/want"
: > "$tmp/blog"
capped "--results, a URL changed" 0 "$tmp/want" '' --results="$K" "$U/ok/moving.html"
check "--results, a URL changed: fetched again" test "$(grep -c '^/ok/moving.html' "$tmp/blog")" = 1
# 6. Names in messages: quoted as GNU tools quote them when they hold a
# control byte or bytes that are not UTF-8; as they are otherwise. The
# report keeps the bytes as they are.
re() { printf '%s' "$1" | sed 's/[][\.^$*+?(){}|]/\\&/g'; }
while IFS='|' read -r name said; do
	name=$(printf '%b' "$name") said=${said//T/$tmp}
	capped "named: $said" 1 /dev/null \
	    "^tag_counter_site: $(re "$said"): No such file or directory\$" "$tmp/$name"
	# A line feed ends a list's line.
	[[ $name == *$'\n'* ]] && continue
	printf '%s\n' "$tmp/$name" > "$tmp/list"
	capped "a line of a list: $said" 1 /dev/null \
	    "^tag_counter_site: $(re "$said"): No such file or directory\$" -i "$tmp/list"
done <<'EOF'
a\nb.html|'T/a'$'\n''b.html'
\033[31mred|'T/'$'\033''[31mred'
x\377y|'T/x'$'\377''y'
it's\t\001|'T/it'\''s'$'\t\001'
caf\303\251.html|T/café.html
\302\233c1|'T/'$'\302\233''c1'
EOF
capped "a URL" 1 /dev/null "^tag_counter_site: $(re "'http://127.0.0.1:1/'\$'\\033''x'"): .*, left out\$" \
    --retries 0 "$(printf 'http://127.0.0.1:1/\033x')"
printf '<a\033b><c\377>' > "$tmp/raw.html"
printf 'a\033b found: 1\r\nc\377 found: 1\r\n' > "$tmp/want"
capped "the report keeps the bytes" 0 "$tmp/want" '' "$tmp/raw.html"

finish
