#!/usr/bin/env bash
# tag_counter_site on URLs. nginx on the loopback serves wget's crawls of a
# site (.warc.gz, .warc, and .warc.zst with its dictionary): each URL's
# report must be what warcio finds in the same crawl, and a list of paths
# (gzip, as crawls publish them, with -B) counts the files it names. A
# server that fails on purpose (breaking-server.mjs) drops transfers
# part way, with byte ranges and without, once or every time: the report
# is still exact, no file counted twice or in part. With --results, a run killed
# with SIGKILL is taken up again without fetching what it had done.
#
#	fetch.sh WARCIO_DIR COMMAND...
# Exits 77, saying why, when this machine lacks a tool the test needs.
warcio=$1
shift
. "$(dirname "$0")/testing.sh"
export LC_ALL=C TMPDIR=$tmp/tmp
mkdir -p "$TMPDIR"
LIMIT=60
here=$(dirname "$0")

[ -x "$(command -v nginx || echo /usr/sbin/nginx)" ] || skip "no nginx (Debian: nginx-light)"
for tool in wget node zstd perl openssl; do
	command -v $tool > /dev/null || skip "no $tool (Debian: wget, nodejs, zstd, perl, openssl)"
done
[ -d "$warcio/node_modules/warcio" ] || skip "warcio is not installed (npm ci --prefix $warcio)"

# A site of a dozen pages, each linked from the one before.
srv=$tmp/srv
mkdir -p "$srv/site"
awk -v dir="$srv/site" 'BEGIN {
	split("div span a p li ul td tr em strong", tags)
	for (i = 0; i < 12; i++) {
		f = sprintf("%s/p%d.html", dir, i)
		printf "<html><head><title>%d</title></head>\n<body>\n", i > f
		for (j = 0; j < 30 + i * 11; j++)
			printf "<%s class=\"c%d\">x</%s>\n", tags[1 + (i + j * 3) % 10], j, tags[1 + (i + j * 3) % 10] > f
		printf "<a href=\"p%d.html\">next</a></body></html>\n", (i + 1) % 12 > f
	}
}'
cp "$srv/site/p0.html" "$srv/site/index.html"

. "$here/nginx.sh"
breaker=
trap 'nginx_stop; [ -n "$breaker" ] && kill $breaker 2> /dev/null; wait; rm -rf "$tmp"' EXIT
# The same over TLS on the next port, with a certificate of the test's own.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tmp/key.pem" -out "$tmp/cert.pem" -days 2 \
	-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2> /dev/null
check "openssl makes a certificate" test -s "$tmp/cert.pem"
nginx_start "server { listen 127.0.0.1:$port; root $srv; }
	server {
		listen 127.0.0.1:$((port + 1)) ssl; root $srv;
		ssl_certificate $tmp/cert.pem; ssl_certificate_key $tmp/key.pem;
	}"
U=http://127.0.0.1:$port
(cd "$srv" && wget -q -r -l inf -e robots=off -P "$tmp/files" --warc-file=crawl "$U/site/" &&
	wget -q -r -l inf -e robots=off -P "$tmp/raw" --no-warc-compression --warc-file=raw "$U/site/")
check "wget crawls the site" test $? = 0
gzip -c "$srv/site/p3.html" > "$srv/site/p3.html.gz"
node "$warcio/count.mjs" "$srv/crawl.warc.gz" > "$tmp/crawl.want"
check "warcio finds every page" grep -q -x $'html found: 13\r' "$tmp/crawl.want"
run "$srv/site/p3.html" > "$tmp/p3.want"

# Each kind of file, fetched, reports what it holds.
same "a crawl, .warc.gz, fetched" "$tmp/crawl.want" "$U/crawl.warc.gz"
same "a crawl, .warc, fetched" "$tmp/crawl.want" "$U/raw.warc"
# In zstd with a dictionary (trained on the pages), kept in its skippable
# frame before the frames that need it, as ArchiveTeam writes crawls.
mkdir "$tmp/samples"
for f in "$srv"/site/p*.html; do
	for i in 1 2 3 4 5; do cp "$f" "$tmp/samples/$i.${f##*/}"; done
done
zstd -q --train --maxdict=4096 "$tmp/samples"/* -o "$tmp/dict" 2> /dev/null
{ perl -e 'print pack("VV", 0x184D2A5D, -s $ARGV[0])' "$tmp/dict"; cat "$tmp/dict"
  zstd -q -c -D "$tmp/dict" "$srv/raw.warc"; } > "$srv/crawl.warc.zst"
check "zstd alone cannot read the .warc.zst" eval '! zstd -q -d -c "$srv/crawl.warc.zst" > /dev/null 2>&1'
same "a crawl, .warc.zst with its dictionary, fetched" "$tmp/crawl.want" "$U/crawl.warc.zst"
same "a page, fetched" "$tmp/p3.want" "$U/site/p3.html"
same "a page, gzip, fetched" "$tmp/p3.want" "$U/site/p3.html.gz"
same "a URL in capitals, two threads" "$tmp/crawl.want" -j 2 "HTTP://127.0.0.1:$port/crawl.warc.gz"
check "the companion names itself to servers" \
	grep -q '"tag_counter_site/' "$tmp/nginx/access.log"

# Lists: a path a line, gzip as published, put after -B; a URL or an
# absolute path in it is taken as it is.
run "$srv/crawl.warc.gz" "$srv/site/p3.html" "$srv/raw.warc" > "$tmp/want"
printf 'crawl.warc.gz\r\nsite/p3.html\n\n%s\n' "$U/raw.warc" | gzip > "$tmp/paths.gz"
same "a gzip list of paths, -B" "$tmp/want" -i "$tmp/paths.gz" -B "$U/"
same "the same, --base without its last /" "$tmp/want" --input-file="$tmp/paths.gz" --base="$U"
stdin=$tmp/paths.gz same "a list on standard input" "$tmp/want" -i - -B "$U/"
# A line with a NUL in it is named, and the rest counted.
printf 'crawl.warc.gz\n\0x\nsite/p3.html\n%s\n' "$U/raw.warc" > "$tmp/nul"
run -i "$tmp/nul" -B "$U/" > "$tmp/out" 2> "$tmp/err"
check "a NUL in a list: status 1, the rest counted" test $? = 1 -a "$(cat "$tmp/out")" = "$(cat "$tmp/want")"
check "a NUL in a list: named" test "$(cat "$tmp/err")" = "tag_counter_site: $tmp/nul: line 2: a NUL in it, left out"
printf '%s\n' "$srv/raw.warc" > "$tmp/local"
run "$srv/crawl.warc.gz" "$srv/raw.warc" > "$tmp/want"
same "a PATH and a list of an absolute path, -B" "$tmp/want" -i "$tmp/local" -B "$U/" "$U/crawl.warc.gz"

# A file the server does not have is named at once, and the rest counted.
run "$U/crawl.warc.gz" "$U/nothing.warc.gz" "$U/site/p3.html" > "$tmp/out" 2> "$tmp/err"
check "a 404: status 1" test $? = 1
run "$srv/crawl.warc.gz" "$srv/site/p3.html" > "$tmp/want"
check "a 404: the rest counted" cmp "$tmp/out" "$tmp/want"
check "a 404: named, once" test "$(cat "$tmp/err")" = \
	"tag_counter_site: $U/nothing.warc.gz: 404 Not Found, left out"
check "a 404: asked for once" test "$(grep -c nothing.warc.gz "$tmp/nginx/access.log")" = 1
run http://127.0.0.1:1/x.warc.gz --retries=0 > "$tmp/out" 2> "$tmp/err"
check "no server: status 1, no report" test $? = 1 -a ! -s "$tmp/out"
check "no server: named" grep -q '^tag_counter_site: http://127.0.0.1:1/x.warc.gz: .*, left out$' "$tmp/err"

# A host name that does not resolve is named at once, not tried again: in
# a network of its own (only a loopback), where no name resolves and no
# query leaves the machine.
if unshare -n true 2> /dev/null; then
	start=$SECONDS
	unshare -n "${PROG[@]}" http://crawls.invalid/x.warc.gz > "$tmp/out" 2> "$tmp/err"
	check "a name that does not resolve: status 1, no report" test $? = 1 -a ! -s "$tmp/out"
	check "a name that does not resolve: named once, not tried again" test "$(cat "$tmp/err")" = \
		"tag_counter_site: http://crawls.invalid/x.warc.gz: Could not resolve host: crawls.invalid, left out"
	check "a name that does not resolve: at once" test $((SECONDS - start)) -lt 5
else
	echo "skipped: a name that does not resolve: unshare -n cannot make a network (needs root)"
fi

# --stats: a URL's bytes are told as they come, once, and decompressed.
run --stats="$tmp/stats" "$U/crawl.warc.gz" > /dev/null
check "--stats of a URL: the bytes read and decompressed" test "$(tail -1 "$tmp/stats" | cut -f7,8)" = \
	"$(printf '%d\t%d' "$(wc -c < "$srv/crawl.warc.gz")" "$(gzip -dc "$srv/crawl.warc.gz" | wc -c)")"

# The server that breaks.
node "$here/breaking-server.mjs" "$srv" "$tmp/bport" "$tmp/blog" &
breaker=$!
for ((i = 0; i < 50; i++)); do
	[ -s "$tmp/bport" ] && break
	sleep 0.1
done
B=http://127.0.0.1:$(cat "$tmp/bport")
size=$(stat -c %s "$srv/crawl.warc.gz")
same "a transfer dropped halfway, taken up with a range" "$tmp/crawl.want" "$B/ranges/crawl.warc.gz"
check "the range asked for is where it broke" \
	grep -q -x "/ranges/crawl.warc.gz bytes=$((size / 2))-" "$tmp/blog"
# Dropped again after each part: taken up each time where it broke.
same "a transfer dropped after every quarter" "$tmp/crawl.want" "$B/quarter/crawl.warc.gz"
check "dropped after every quarter: four ranges asked for, each further" test \
	"$(grep '^/quarter/crawl.warc.gz' "$tmp/blog" | awk '{ print $2 }' | tr '\n' ' ')" = \
	"- bytes=$(((size + 3) / 4))- bytes=$((2 * ((size + 3) / 4)))- bytes=$((3 * ((size + 3) / 4)))- "
same "a transfer dropped halfway, no ranges: from the start" "$tmp/crawl.want" "$B/noranges/crawl.warc.gz"
check "no ranges: asked for twice, whole" \
	test "$(grep -c -x '/noranges/crawl.warc.gz -' "$tmp/blog")" = 2
same "a page dropped halfway, no ranges" "$tmp/p3.want" "$B/noranges/site/p3.html"
# Every transfer breaks: the file is named after its tries, and none of
# what came of it is counted.
run --retries=1 "$B/always/crawl.warc.gz" "$srv/site/p3.html" > "$tmp/out" 2> "$tmp/err"
check "always broken: status 1" test $? = 1
check "always broken: none of it counted" cmp "$tmp/out" "$tmp/p3.want"
check "always broken: named after two tries, and only that" test "$(grep -c . "$tmp/err")" = 1 -a \
	"$(grep -c "^tag_counter_site: $B/always/crawl.warc.gz: .*(after 2 tries), left out$" "$tmp/err")" = 1
check "always broken: tried twice" test "$(grep -c '^/always/crawl.warc.gz' "$tmp/blog")" = 2
# On a terminal, the progress line says when it is tried again.
if script -qec 'test -t 2' /dev/null < /dev/null > /dev/null 2>&1; then
	printf -v cmd '%q ' "${PROG[@]}"
	timeout 60 script -qec "exec $cmd --retries=2 $B/always/site/p3.html > /dev/null" /dev/null \
		< /dev/null > "$tmp/tty"
	check "always broken, on a terminal: trying again, said" \
		grep -aq "trying again in 1 s, try 2 of 3" "$tmp/tty"
	check "always broken, on a terminal: the wait grows" \
		grep -aq "trying again in 2 s, try 3 of 3" "$tmp/tty"
else
	echo "skipped: progress of tries: script(1) gives no pseudo-terminal here"
fi
# Given up after three tries, none of it counted: broken halfway each
# time with no ranges (each try begins again), or changed at every
# request (its ETag new: no range of the same file can be had).
for how in "halfway|broken halfway each time, no ranges" "drifting|changed at every request"; do
	mode=${how%%|*} name=${how#*|}
	run --retries=2 "$B/$mode/crawl.warc.gz" > "$tmp/out" 2> "$tmp/err"
	check "$name: given up, none counted" test $? = 1 -a ! -s "$tmp/out"
	check "$name: named after three tries" \
		grep -q "^tag_counter_site: $B/$mode/crawl.warc.gz: .*(after 3 tries), left out$" "$tmp/err"
	check "$name: tried three times" test "$(grep -c "^/$mode/crawl.warc.gz" "$tmp/blog")" = 3
done

# https: a certificate no authority known here signed is refused at once,
# and taken when CURL_CA_BUNDLE or SSL_CERT_FILE names it, as with curl
# (the first before the second: a machine may set both).
unset CURL_CA_BUNDLE SSL_CERT_FILE SSL_CERT_DIR
S=https://127.0.0.1:$((port + 1))
run --retries=3 "$S/crawl.warc.gz" > "$tmp/out" 2> "$tmp/err"
check "https, a certificate not known: status 1, no report" test $? = 1 -a ! -s "$tmp/out"
check "https, a certificate not known: named at once, not tried again" \
	grep -q "^tag_counter_site: $S/crawl.warc.gz: [^(]*certificate[^(]*, left out$" "$tmp/err"
CURL_CA_BUNDLE=$tmp/cert.pem same "https, CURL_CA_BUNDLE" "$tmp/crawl.want" "$S/crawl.warc.gz"
SSL_CERT_FILE=$tmp/cert.pem same "https, SSL_CERT_FILE" "$tmp/crawl.want" "$S/crawl.warc.gz"

# The proxy of http_proxy is asked, by the whole URL, as curl asks it.
http_proxy=$B same "through http_proxy" "$tmp/crawl.want" http://crawls.invalid/ok/crawl.warc.gz
check "the proxy was asked" grep -q -x 'http://crawls.invalid/ok/crawl.warc.gz -' "$tmp/blog"

# --results: every input's report is kept as it is done. A run killed
# (SIGKILL) while a transfer hangs keeps what it had done; run again, it
# fetches only the rest, and reports on all.
for i in 1 2 3; do cp "$srv/crawl.warc.gz" "$srv/c$i.warc.gz"; done
list=("$B/ok/c1.warc.gz" "$B/ok/site/p3.html" "$B/hang/c2.warc.gz" "$B/ok/c3.warc.gz")
run "$srv/c1.warc.gz" "$srv/site/p3.html" "$srv/c2.warc.gz" "$srv/c3.warc.gz" > "$tmp/want"
: > "$tmp/blog"
"${PROG[@]}" -j 1 --results="$tmp/results" "${list[@]}" > "$tmp/out" 2> "$tmp/err" &
pid=$!
for ((i = 0; i < 100; i++)); do
	grep -q hang "$tmp/blog" && break
	sleep 0.1
done
sleep 0.3
kill -KILL $pid
wait $pid 2> /dev/null
check "--results, killed: two inputs kept" test "$(keptof "$tmp/results")" = 2
same "--results, run again: every input" "$tmp/want" -j 1 --results="$tmp/results" "${list[@]}"
check "--results: what was done is not fetched again" \
	test "$(grep -c '^/ok/c1.warc.gz' "$tmp/blog")" = 1 -a "$(grep -c '^/ok/site/p3' "$tmp/blog")" = 1
same "--results, all kept: no transfer" "$tmp/want" --results="$tmp/results" "${list[@]}"
check "--results, all kept: nothing fetched" test "$(grep -c '^/ok/c3.warc.gz' "$tmp/blog")" = 1
# A list that has grown is counted to its new end; --pages from what was kept.
run --pages "$srv/c1.warc.gz" "$srv/site/p3.html" "$srv/c2.warc.gz" "$srv/c3.warc.gz" "$srv/raw.warc" > "$tmp/want"
same "--results, a list grown, --pages" "$tmp/want" --pages --results="$tmp/results" "${list[@]}" "$B/ok/raw.warc"
# A report cut short, or of another input, is not taken: its input is
# counted again.
for f in "$tmp/results"/journal.*; do
	head -c 60 "$f" > "$f.cut" && mv "$f.cut" "$f"
done
: > "$tmp/blog"
run "$srv/c1.warc.gz" "$srv/site/p3.html" "$srv/c2.warc.gz" "$srv/c3.warc.gz" > "$tmp/want"
same "--results, reports cut short: counted again" "$tmp/want" --results="$tmp/results" "${list[@]}"
check "--results, reports cut short: fetched again" test "$(grep -c '^/ok/c3.warc.gz' "$tmp/blog")" = 1
# What was said of an input is said again, and its status kept.
printf '<p>a</p>\n' > "$srv/page.html"
run --results="$tmp/r2" "$srv/page.html" "$srv/missing.html" > /dev/null 2> "$tmp/err1"
check "--results: a file that cannot be read is not kept" test "$(keptof "$tmp/r2")" = 1
run --results="$tmp/r2" "$srv/page.html" "$srv/missing.html" > "$tmp/out" 2> "$tmp/err2"
check "--results, again: the same status and word" test $? = 1 -a "$(cat "$tmp/err2")" = "$(cat "$tmp/err1")"
# Taken up, a run asks whether each kept URL is as it was, many at once,
# even on one thread: 24 whose HEAD takes a second each, in a few seconds.
list=()
for i in $(seq 1 24); do
	printf '<u%d>\n' $i > "$srv/s$i.html"
	list+=("$B/slowhead/s$i.html")
done
run "${list[@]/#$B\/slowhead/$srv}" > "$tmp/want"
same "--results, slow HEADs: kept" "$tmp/want" --results="$tmp/r3" "${list[@]}"
: > "$tmp/blog"
began=$(date +%s%N)
same "--results, slow HEADs: taken up" "$tmp/want" -j 1 --results="$tmp/r3" "${list[@]}"
took=$((($(date +%s%N) - began) / 1000000))
check "--results, slow HEADs: asked at once (${took} ms), each once, nothing fetched" \
	test "$took" -lt 8000 -a "$(grep -c '^HEAD /slowhead/' "$tmp/blog")" = 24 -a \
	    "$(grep -vc '^HEAD ' "$tmp/blog")" = 0
printf 'x' > "$tmp/notdir"
run --results="$tmp/notdir" "$srv/page.html" > "$tmp/out" 2> "$tmp/err"
check "--results on a file: wrong use, no report" test $? = 2 -a ! -s "$tmp/out" -a -s "$tmp/err"

finish
