#!/usr/bin/env bash
# tag_counter_site --cdx: only the records an index names, each read
# alone. wget crawls a site that nginx serves; warcio (npm) indexes the
# crawl (its cdx-index, CDXJ and the 11-field CDX); a share of its HTML
# records is counted from disk and from nginx, by byte ranges, and must be
# what warcio finds in those records alone (cut out of the crawl by their
# offsets and lengths). nginx's log shows the bytes sent: those of the
# records, not the file's. Then the CSV and TSV of a columnar index, and
# lines that cannot be read.
#
#	cdx.sh WARCIO_DIR COMMAND...
# Exits 77, saying why, when this machine lacks a tool the test needs.
warcio=$1
shift
. "$(dirname "$0")/testing.sh"
export LC_ALL=C TMPDIR=$tmp/tmp
mkdir -p "$TMPDIR"
LIMIT=60
here=$(dirname "$0")

[ -x "$(command -v nginx || echo /usr/sbin/nginx)" ] || skip "no nginx (Debian: nginx-light)"
for tool in wget node gzip zstd; do
	command -v $tool > /dev/null || skip "no $tool (Debian: wget, nodejs, gzip, zstd)"
done
[ -d "$warcio/node_modules/warcio" ] || skip "warcio is not installed (npm ci --prefix $warcio)"
index() { (cd "$warcio" && npx --no-install warcio cdx-index "$@"); }

# Forty pages of some 40 kB of words that gzip shrinks to 15 kB, so that
# the records a share names lie far apart in the crawl; a style
# sheet and an image among them, which are not pages.
srv=$tmp/srv
mkdir -p "$srv/site"
awk -v dir="$srv/site" 'BEGIN {
	srand(7)
	split("div span a p li ul td tr em strong", tags)
	for (i = 0; i < 40; i++) {
		f = sprintf("%s/p%d.html", dir, i)
		printf "<html><head><link rel=stylesheet href=s.css><title>%d</title></head><body><img src=i.png>\n", i > f
		for (j = 0; j < 1000; j++) {
			w = ""
			for (k = 0; k < 12; k++)
				w = w sprintf("%c", 97 + int(rand() * 26))
			printf "<%s class=\"c%d\">%s</%s>\n", tags[1 + (i + j * 3) % 10], j, w, tags[1 + (i + j * 3) % 10] > f
		}
		printf "<q%d>x</q%d><a href=\"p%d.html\">next</a></body></html>\n", i, i, (i + 1) % 40 > f
	}
}'
cp "$srv/site/p0.html" "$srv/site/index.html"
printf 'p { x: y }\n' > "$srv/site/s.css"
printf '\x89PNG\r\n\x1a\n<notatag>' > "$srv/site/i.png"

. "$here/nginx.sh"
breaker=
trap 'nginx_stop; [ -n "$breaker" ] && kill $breaker 2> /dev/null; wait; rm -rf "$tmp"' EXIT
nginx_start "log_format bytes '\$request \$status \$body_bytes_sent';
	server {
		listen 127.0.0.1:$port; root $srv;
		access_log $tmp/nginx/access.log agent; access_log $tmp/nginx/bytes.log bytes;
	}"
U=http://127.0.0.1:$port
(cd "$tmp" && wget -q -r -l inf -e robots=off -P "$tmp/files" --warc-file="$srv/crawl" "$U/site/" &&
	wget -q -r -l inf -e robots=off -P "$tmp/raw" --no-warc-compression --warc-file="$srv/raw" "$U/site/")
check "wget crawls the site" test $? = 0 -a -s "$srv/crawl.warc.gz" -a -s "$srv/raw.warc"

# cut FILE INDEX: the records INDEX names, each cut out of FILE by its
# offset and length, one after another: a crawl of those records alone.
cut() {
	local off len
	while read -r off len; do
		tail -c +$((off + 1)) "$1" | head -c "$len"
	done < <(sed 's/.*"length": *"\{0,1\}\([0-9]*\).*"offset": *"\{0,1\}\([0-9]*\).*/\2 \1/' "$2")
}
# A share of the HTML responses: every fifth, in the index's order.
for crawl in crawl.warc.gz raw.warc; do
	index "$srv/$crawl" | sed "s|\"filename\":\"[^\"]*\"|\"filename\":\"$crawl\"|" > "$tmp/$crawl.cdxj"
	grep '"mime":"text/html","status":"200"' "$tmp/$crawl.cdxj" | awk 'NR % 5 == 1' > "$tmp/$crawl.share"
	cut "$srv/$crawl" "$tmp/$crawl.share" > "$tmp/$crawl.records"
	node "$warcio/count.mjs" "$tmp/$crawl.records" > "$tmp/$crawl.want"
done
check "warcio indexes every page" test "$(grep -c '"mime":"text/html","status":"200"' "$tmp/crawl.warc.gz.cdxj")" = 41
records=$(wc -l < "$tmp/crawl.warc.gz.share")
check "the share: nine pages" grep -qx "html found: $records"$'\r' "$tmp/crawl.warc.gz.want"
node "$warcio/count.mjs" "$srv/crawl.warc.gz" > "$tmp/whole.want"
check "the share is not the whole crawl" eval '! cmp -s "$tmp/whole.want" "$tmp/crawl.warc.gz.want"'

# From disk and from nginx, gzip or not, the index a file or standard
# input, gzip or not: what warcio finds in those records.
cdx=$tmp/crawl.warc.gz.share want=$tmp/crawl.warc.gz.want
gzip -c "$cdx" > "$tmp/share.gz"
same "CDXJ, the records on disk, -B a folder" "$want" --cdx="$cdx" -B "$srv"
(cd "$srv" && same "CDXJ, the records on disk, named from here" "$want" --cdx="$cdx")
same "CDXJ, the records from nginx" "$want" --cdx="$cdx" -B "$U/"
same "CDXJ, uncompressed records from nginx" "$tmp/raw.warc.want" --cdx="$tmp/raw.warc.share" -B "$U/x"
same "CDXJ, uncompressed records on disk" "$tmp/raw.warc.want" --cdx="$tmp/raw.warc.share" -B "$srv/"
same "a gzip index" "$want" --cdx="$tmp/share.gz" -B "$U/"
stdin=$tmp/share.gz same "an index on standard input" "$want" --cdx=- -B "$U/" -j 1
sed 's/"filename":"/"filename":"'"${U//\//\\/}"'\//' "$cdx" > "$tmp/urls.cdxj"
same "CDXJ naming URLs, no -B" "$want" --cdx="$tmp/urls.cdxj"
# The records of the whole index, in its (SURT) order: every page once.
index "$srv/crawl.warc.gz" | sed "s|\"filename\":\"[^\"]*\"|\"filename\":\"crawl.warc.gz\"|" > "$tmp/all.cdxj"
cut "$srv/crawl.warc.gz" "$tmp/all.cdxj" > "$tmp/all.records"
node "$warcio/count.mjs" "$tmp/all.records" > "$tmp/all.want"
same "every record of the crawl, from nginx, near ones fetched together" "$tmp/all.want" \
	--cdx="$tmp/all.cdxj" -B "$U/"

# What nginx sent for the share: a Range request for each record, the
# bytes of the records alone, far from the file's size.
: > "$tmp/nginx/bytes.log"
: > "$tmp/nginx/access.log"
run --cdx="$cdx" -B "$U/" > /dev/null
sent=$(awk '{ n += $NF } END { print n }' "$tmp/nginx/bytes.log")
lengths=$(sed 's/.*"length":"\([0-9]*\)".*/\1/' "$cdx" | awk '{ n += $1 } END { print n }')
size=$(stat -c %s "$srv/crawl.warc.gz")
check "nginx: a request a record, each a range" test \
	"$(grep -c '^GET /crawl.warc.gz HTTP/1.1 206 bytes=[0-9]*-[0-9]* ' "$tmp/nginx/access.log")" = "$records" -a \
	"$(wc -l < "$tmp/nginx/access.log")" = "$records"
check "nginx: the bytes sent are the records' ($lengths of $size)" test "$sent" = "$lengths"
check "nginx: the records are a small part of the file" test $((lengths * 3)) -lt "$size"
: > "$tmp/nginx/bytes.log"
run --cdx="$tmp/all.cdxj" -B "$U/" > /dev/null
check "every record: fewer requests than records" test \
	"$(wc -l < "$tmp/nginx/bytes.log")" -lt "$(wc -l < "$tmp/all.cdxj")"

# The 11-field CDX, with its header or without (as warcio writes it), and
# the CSV and TSV of a columnar index, whose URLs may hold the delimiter.
offsets=$(sed 's/.*"length":"\([0-9]*\)","offset":"\([0-9]*\)".*/\2/' "$cdx" | tr '\n' ' ')
index --format cdx "$srv/crawl.warc.gz" | awk -v want="$offsets" \
	'BEGIN { n = split(want, o, " "); for (i = 1; i <= n; i++) keep[o[i]] = 1 }
	$10 in keep { $11 = "crawl.warc.gz"; print }' > "$tmp/share.cdx"
check "the 11-field CDX: the share's lines" test "$(wc -l < "$tmp/share.cdx")" = "$records"
same "CDX, 11 fields, no header" "$want" --cdx="$tmp/share.cdx" -B "$U/"
{ echo ' CDX N b a m s k r M S V g'; cat "$tmp/share.cdx"; } > "$tmp/header.cdx"
same "CDX, 11 fields, its header" "$want" --cdx="$tmp/header.cdx" -B "$U/"
{ echo ' CDX N b a m s k V g S'; awk '{ print $1, $2, $3, $4, $5, $6, $10, $11, $9 }' "$tmp/share.cdx"; } \
	> "$tmp/nine.cdx"
same "CDX, fields in another order, by its header" "$want" --cdx="$tmp/nine.cdx" -B "$U/"
{
	echo 'url,warc_filename,warc_record_offset,warc_record_length,content_mime_type'
	awk '{ printf "\"%s?a=1,b=\"\"2\"\"\",%s,%s,%s,text/html\n", $3, $11, $10, $9 }' "$tmp/share.cdx"
} > "$tmp/share.csv"
same "CSV, quoted fields holding commas" "$want" --cdx="$tmp/share.csv" -B "$U/"
{
	printf 'warc_record_length\twarc_record_offset\turl\twarc_filename\n'
	awk '{ printf "%s\t%s\t%s\t%s\n", $9, $10, $3, $11 }' "$tmp/share.cdx"
} > "$tmp/share.tsv"
same "TSV, columns in any order" "$want" --cdx="$tmp/share.tsv" -B "$srv"

# --pages and --tsv as the same records read in the file; --part: the
# shares of the records add up to the whole; --results: kept, and not
# fetched again.
run --pages --tsv "$tmp/crawl.warc.gz.records" > "$tmp/pages.want"
same "--pages --tsv" "$tmp/pages.want" --pages --tsv --cdx="$cdx" -B "$U/"
for k in 1 2 3; do run --part=$k/3 --cdx="$cdx" -B "$U/"; done | run --sum > "$tmp/out"
check "--part=K/3: the shares add up to the whole" cmp "$tmp/out" "$want"
same "--results, first" "$want" --results="$tmp/kept" --cdx="$cdx" -B "$U/"
: > "$tmp/nginx/access.log"
same "--results, again" "$want" --results="$tmp/kept" --cdx="$cdx" -B "$U/"
check "--results, again: nothing fetched" test ! -s "$tmp/nginx/access.log"

# Through GNU parallel, this machine its only machine (':'), with
# --shared: the records go out in batches, and each job fetches its own.
if command -v parallel > /dev/null; then
	: > "$tmp/nginx/access.log"
	TAG_COUNTER_SITE_BATCH=30000 same "--shared -S, jobs fetching their records" "$want" \
		--shared -S 2/: --cdx="$cdx" -B "$U/"
	check "--shared -S: a request a record" test "$(wc -l < "$tmp/nginx/access.log")" = "$records"
	TAG_COUNTER_SITE_BATCH=30000 same "--shared -S, --results" "$want" \
		--shared -S 2/: --results="$tmp/kept-shared" --cdx="$cdx" -B "$U/"
	: > "$tmp/nginx/access.log"
	TAG_COUNTER_SITE_BATCH=30000 same "--shared -S, --results again" "$want" \
		--shared -S 2/: --results="$tmp/kept-shared" --cdx="$cdx" -B "$U/"
	check "--shared -S, --results again: nothing fetched" test ! -s "$tmp/nginx/access.log"
	# Every option the machines' script is passed, at once.
	: > "$tmp/no-logins"
	run --pages --tsv --cdx="$cdx" -B "$U/" > "$tmp/pages-tsv"
	same "--shared -S with every option it passes on" "$tmp/pages-tsv" -j 2 -S 1/: \
		--sshloginfile "$tmp/no-logins" --shared --pages --tsv --retries 1 \
		--results="$tmp/kept-all" --part=1/1 --cdx="$cdx" -B "$U/"
	run --part=2/3 --cdx="$cdx" -B "$U/" > "$tmp/share2"
	same "--shared -S, --part" "$tmp/share2" --shared -S : --part=2/3 --cdx="$cdx" -B "$U/"
else
	check "GNU parallel, for --shared (Debian: parallel)" false
fi
run -S : --cdx="$cdx" > "$tmp/out" 2> "$tmp/err"
check "--cdx, -S without --shared: wrong use" test $? = 2 -a ! -s "$tmp/out"

# A server that fails on purpose (breaking-server.mjs), and heeds no
# Range: each record is read out of the whole file, up to its end, and a
# transfer dropped halfway is tried again; one dropped every time is named
# after its tries, by its line.
node "$here/breaking-server.mjs" "$srv" "$tmp/bport" "$tmp/blog" &
breaker=$!
for ((i = 0; i < 50; i++)); do
	[ -s "$tmp/bport" ] && break
	sleep 0.1
done
B=http://127.0.0.1:$(cat "$tmp/bport")
same "a server that sends the whole file" "$want" --cdx="$cdx" -B "$B/noranges/"
check "a server that sends the whole file: a request a record" \
	test "$(grep -c '^/noranges/crawl.warc.gz bytes=' "$tmp/blog")" = "$records"
# Its first transfer of a file is dropped halfway: the records past there.
tail -3 "$cdx" > "$tmp/late.cdxj"
cut "$srv/crawl.warc.gz" "$tmp/late.cdxj" > "$tmp/late.records"
node "$warcio/count.mjs" "$tmp/late.records" > "$tmp/late.want"
same "a transfer dropped halfway, tried again" "$tmp/late.want" --cdx="$tmp/late.cdxj" -j 1 \
	-B "$B/ranges/"
check "a transfer dropped halfway: tried again once" \
	test "$(grep -c '^/ranges/crawl.warc.gz bytes=' "$tmp/blog")" = 4
run --cdx="$cdx" -B "$B/always/" --retries=1 > "$tmp/out" 2> "$tmp/err"
check "every transfer dropped: status 1, nothing counted" test $? = 1 -a ! -s "$tmp/out"
check "every transfer dropped: each line named after two tries" test "$(grep -c \
	"^tag_counter_site: $cdx: line [0-9]*: $B/always/crawl.warc.gz: .*(after 2 tries), left out$" \
	"$tmp/err")" = "$records" -a "$(wc -l < "$tmp/err")" = "$records"

# Lines that cannot be read, each named by its line, status 1, and the
# rest counted: a line that does not parse, one with no length, a range
# past the file's end, bytes that are not a record, a file missing here,
# a file the server does not have.
sed -n '1p; 3p' "$cdx" > "$tmp/good.cdxj"
cut "$srv/crawl.warc.gz" "$tmp/good.cdxj" > "$tmp/good.records"
node "$warcio/count.mjs" "$tmp/good.records" > "$tmp/good.want"
line() { sed -n "$1p" "$cdx"; }
off=$(line 4 | sed 's/.*"offset":"\([0-9]*\)".*/\1/')
{
	line 1
	echo 'x 2024 not json'
	line 2 | sed 's/"length":"[0-9]*",//'
	line 4 | sed 's/"offset":"[0-9]*"/"offset":"'"$((size - 10))"'"/'
	line 4 | sed 's/"offset":"[0-9]*"/"offset":"'"$((off + 1))"'"/'
	line 4 | sed 's/crawl.warc.gz/missing.warc.gz/'
	line 3
} > "$tmp/bad.cdxj"
sed 's|"filename":"|"filename":"'"$U"'/|' "$tmp/bad.cdxj" > "$tmp/bad-urls.cdxj"
run --cdx="$tmp/bad.cdxj" -B "$srv" > "$tmp/out" 2> "$tmp/err"
check "bad lines, on disk: status 1" test $? = 1
check "bad lines, on disk: the rest counted" cmp "$tmp/out" "$tmp/good.want"
printf 'tag_counter_site: %s\n' "$tmp/bad.cdxj: line 2: not a CDXJ line, left out" \
	"$tmp/bad.cdxj: line 3: no offset and length of bytes, left out" \
	"$tmp/bad.cdxj: line 4: $srv/crawl.warc.gz: bytes $((size - 10)) to $((size - 10 + $(line 4 | sed 's/.*"length":"\([0-9]*\)".*/\1/') - 1)): past the end of the file" \
	"$tmp/bad.cdxj: line 5: $srv/crawl.warc.gz: offset $((off + 1)): not a WARC or ARC record" \
	"$tmp/bad.cdxj: line 6: $srv/missing.warc.gz: No such file or directory" > "$tmp/wanterr"
check "bad lines, on disk: each named by its line" cmp "$tmp/err" "$tmp/wanterr"
run --cdx="$tmp/bad-urls.cdxj" --retries=0 > "$tmp/out" 2> "$tmp/err"
check "bad lines, from nginx: status 1" test $? = 1
check "bad lines, from nginx: the rest counted" cmp "$tmp/out" "$tmp/good.want"
check "bad lines, from nginx: a 404 named" \
	grep -qx "tag_counter_site: $tmp/bad-urls.cdxj: line 6: $U/missing.warc.gz: 404 Not Found, left out" "$tmp/err"
check "bad lines, from nginx: five named" test "$(wc -l < "$tmp/err")" = 5
printf 'url,filename,offset\nx,y,1\n' > "$tmp/nohead.csv"
run --cdx="$tmp/nohead.csv" > "$tmp/out" 2> "$tmp/err"
check "a CSV header without the fields: status 1, nothing counted" test $? = 1 -a ! -s "$tmp/out"
check "a CSV header without the fields: named" grep -qx \
	"tag_counter_site: $tmp/nohead.csv: line 1: a header that does not name a record's file, offset and length" "$tmp/err"
# Lengths and offsets no record has: named, never held in memory.
{ line 1; line 3 | sed 's/"length":"[0-9]*"/"length":"99999999999999"/'
  line 3 | sed 's/"offset":"[0-9]*"/"offset":"9223372036854775000"/'; } > "$tmp/huge.cdxj"
sed -n '1p' "$cdx" > "$tmp/one.cdxj"
cut "$srv/crawl.warc.gz" "$tmp/one.cdxj" > "$tmp/one.records"
node "$warcio/count.mjs" "$tmp/one.records" > "$tmp/one.want"
run --cdx="$tmp/huge.cdxj" -B "$U/" > "$tmp/out" 2> "$tmp/err"
check "a huge length or offset: status 1, the rest counted" test $? = 1 -a "$(cat "$tmp/out")" = "$(cat "$tmp/one.want")"
check "a huge length or offset: each named" test "$(grep -c ': line [23]: ' "$tmp/err")" = 2
# A length short of the record's gzip member, or past it over the next
# records: named, and of the second only the first record counted. A
# record cut into two gzip members, as some writers cut them, is whole.
l1=$(line 1 | sed 's/.*"length":"\([0-9]*\)","offset":"\([0-9]*\)".*/\2 \1/')
l2=$(line 2 | sed 's/.*"length":"\([0-9]*\)","offset":"\([0-9]*\)".*/\2 \1/')
printf '{"filename":"crawl.warc.gz","offset":%d,"length":%d}\n' "${l1% *}" $((${l1#* } - 9)) \
	"${l1% *}" $((${l2% *} + ${l2#* } - ${l1% *})) > "$tmp/lengths.cdxj"
run --cdx="$tmp/lengths.cdxj" -B "$U/" > "$tmp/out" 2> "$tmp/err"
check "wrong lengths: status 1, the first record of the second counted" \
	test $? = 1 -a "$(cat "$tmp/out")" = "$(cat "$tmp/one.want")"
printf 'tag_counter_site: %s\n' \
	"$tmp/lengths.cdxj: line 1: $U/crawl.warc.gz: offset ${l1% *}: its bytes end inside a gzip member" \
	"$tmp/lengths.cdxj: line 2: $U/crawl.warc.gz: offset ${l1% *}: more than one record: the first counted" \
	> "$tmp/wanterr"
check "wrong lengths: each named" cmp "$tmp/err" "$tmp/wanterr"
tail -c +$((${l1% *} + 1)) "$srv/crawl.warc.gz" | head -c "${l1#* }" | gzip -dc > "$tmp/one.warc"
{ head -c 700 "$tmp/one.warc" | gzip; tail -c +701 "$tmp/one.warc" | gzip; } > "$srv/two.warc.gz"
printf '{"filename":"two.warc.gz","offset":0,"length":%d}\n' "$(stat -c %s "$srv/two.warc.gz")" \
	> "$tmp/two.cdxj"
same "a record in two gzip members" "$tmp/one.want" --cdx="$tmp/two.cdxj" -B "$U/"

# A record in a zstd frame is named: the dictionary it may need is at
# the start of its file. The same record plain is counted.
printf 'WARC/1.0\r\nWARC-Type: resource\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\n<zz>\n\r\n\r\n' \
	> "$srv/r.warc"
zstd -q -c "$srv/r.warc" > "$srv/r.warc.zst"
printf '{"filename":"%s","offset":0,"length":%d}\n' r.warc.zst "$(stat -c %s "$srv/r.warc.zst")" \
	r.warc "$(stat -c %s "$srv/r.warc")" > "$tmp/zstd.cdxj"
run --cdx="$tmp/zstd.cdxj" -B "$U/" > "$tmp/out" 2> "$tmp/err"
check "a zstd record: status 1, the plain one counted" test $? = 1 -a "$(cat "$tmp/out")" = $'zz found: 1\r'
check "a zstd record: named" test "$(cat "$tmp/err")" = \
	"tag_counter_site: $tmp/zstd.cdxj: line 1: $U/r.warc.zst: offset 0: a zstd frame, which is not read alone"
run --cdx="$tmp/nothing.cdxj" > "$tmp/out" 2> "$tmp/err"
check "an index that cannot be read: status 1, no report" test $? = 1 -a ! -s "$tmp/out"
run --cdx="$cdx" "$srv/crawl.warc.gz" > "$tmp/out" 2> "$tmp/err"
check "--cdx and a PATH: wrong use" test $? = 2 -a ! -s "$tmp/out"

finish
