#!/usr/bin/env bash
# tag_counter_site counts on threads, in batches of 1 MiB added up in order:
# whatever the batches, the threads and the order they finish in, the
# report is the one of the pages joined. Checked against one run of a
# program with room enough (REFERENCE: names of up to 9 characters) and
# against count-model.pl (names of any length, the pages of each).
#
#	count.sh REFERENCE COMMAND...
reference=$1
shift
. "$(dirname "$0")/testing.sh"
export LC_ALL=C TMPDIR=$tmp/tmp
mkdir -p "$TMPDIR"
model=(timeout 60 perl "$(dirname "$0")/count-model.pl")
B=1048576

# lines N: N bytes of lines of x, no name in them; xs N: N bytes of x, not
# a byte that ends a name among them, so a cut must look far back.
lines() { yes "$(rep x 63)" | head -c "$1"; }
xs() { head -c "$1" /dev/zero | tr '\0' x; }

# both NAME WANT ARG...: the same report on one thread and on four.
both() {
	local name=$1 want=$2
	shift 2
	same "$name, -j 1" "$want" -j 1 "$@"
	same "$name, -j 4" "$want" -j 4 "$@"
}

# forms NAME WANT FILE [ARG...]: FILE as a file and as a stream through a
# pipe, plain and in gzip, on one thread and on four.
forms() {
	local name=$1 want=$2 file=$3
	shift 3
	gzip -n -1 -c "$file" > "$file.gz"
	both "$name: a file" "$want" "$@" "$file"
	stdin=<(cat "$file") same "$name: a stream, -j 4" "$want" -j 4 "$@"
	same "$name: gzip, -j 4" "$want" -j 4 "$@" "$file.gz"
	stdin=$file.gz same "$name: a gzip stream, -j 1" "$want" -j 1 "$@"
}

# 1. Batch boundaries. A name across byte 1 MiB, its "<" at each place
# before it: the batch is cut before the name's first "<", never in it,
# and never between the CR and the LF that end it.
for filler in lines xs; do
	for row in '<abcdef><abcdef>|abcdef found: 2' \
	    '<abcdef\r\n<abcdef>|abcdef found: 2' \
	    '<<abcdef><abcdef>|<abcdef found: 1\r\nabcdef found: 1' \
	    '<ab\rcd\r\n<ab\rcd>|ab\rcd found: 2' \
	    '<abc\t<abc\0<abc\032|abc found: 3'; do
		printf "${row#*|}\r\n" > "$tmp/want"
		for ((k = 0; k <= 10; k++)); do
			{ $filler $((B - k)); printf "${row%|*}\n"; } > "$tmp/across"
			forms "${row%|*} from $k bytes before 1 MiB, after $filler" "$tmp/want" "$tmp/across"
		done
	done
done

# Two pages, the first ending just before, at or just after 1 MiB, in a
# line feed, a name, a name and a lone CR: no name runs into the next page.
printf 'b><b><a>' > "$tmp/second"
for tail in '<a>\n' '<a>' '<a' '<a\r' '<a\r\n' '<a>\r'; do
	for ((d = -2; d <= 2; d++)); do
		{ lines $((B + d - $(printf "$tail" | wc -c))); printf "$tail"; } > "$tmp/first"
		printf 'a found: 2\r\nb found: 1\r\n' > "$tmp/want"
		both "a page of 1 MiB$(printf '%+d' $d) ending $tail" "$tmp/want" "$tmp/first" "$tmp/second"
		printf 'a found: 2 in 2 pages\r\nb found: 1 in 1 pages\r\n' > "$tmp/want"
		same "a page of 1 MiB$(printf '%+d' $d) ending $tail, --pages" "$tmp/want" \
			--pages -j 4 "$tmp/first" "$tmp/second"
	done
done

# Names of any length: told apart by every byte, past the first eight and
# at the end of a name of 3 MiB; one longer than a batch grows it.
long() { yes abcdefghijklm | tr -d '\n' | head -c "$1"; }
{
	for n in 1 7 8 9 15 16 17 64 65 1000; do
		printf '<%s1><%s2>\n<%s1/>' "$(long $n)" "$(long $n)" "$(long $n)"
	done
	printf '<%s>' "$(long 8)" "$(long 16)" $'\xe9' $'\xff\xfe' $'\xc3\xa9t\xc3\xa9'
} > "$tmp/lengths"
"${model[@]}" "$tmp/lengths" > "$tmp/want"
forms "names of every length" "$tmp/want" "$tmp/lengths"

n10k=$(long 10000)
{ lines $((B - 5000)); printf '<%s><%sx>\n<%s\r\n' "$n10k" "$n10k" "$n10k"; } > "$tmp/long"
printf '%s found: 2\r\n%sx found: 1\r\n' "$n10k" "$n10k" > "$tmp/want"
forms "a name of 10,000 characters across 1 MiB" "$tmp/want" "$tmp/long"

n3m=$(long $((3 * B)))
{ xs 500000; printf '<a><%s><a>\n<%s\r\n<%sy>' "$n3m" "$n3m" "$n3m"; } > "$tmp/long"
printf 'a found: 2\r\n%s found: 2\r\n%sy found: 1\r\n' "$n3m" "$n3m" > "$tmp/want"
forms "names of 3 MiB" "$tmp/want" "$tmp/long"
lines 300000 > "$tmp/first"
printf '<%s>' "$n3m" > "$tmp/long"
printf '%s found: 1 in 1 pages\r\n' "$n3m" > "$tmp/want"
both "a name of 3 MiB in a page begun inside a batch" "$tmp/want" --pages "$tmp/first" "$tmp/long"
unset n3m

# 2. The order names were first met in, though later batches are counted
# first on other threads: 200 files, of 10 MiB in all, each bringing new
# names and some met before only in a later file.
mkdir "$tmp/many"
awk -v dir="$tmp/many" 'BEGIN {
	pad = "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"
	for (i = 0; i < 200; i++) {
		f = sprintf("%s/%03d.html", dir, i)
		printf "<m%d>\n", 199 - i > f
		for (j = 0; j < 1600; j++)
			printf "<k%d>%s%s\n", (i * 131 + j * 7919) % 3001, substr(pad, 1, j % 50),
			    j % 97 ? "" : "<a\rb/>\r" > f
		printf "<n%d>\t<n%d>", i, i + 1 > f
		close(f)
	}
}'
joined "$tmp/many"/*.html | timeout 60 "$reference" > "$tmp/want"
check "200 files: the reference counts them" grep -q '^n200 found: 1' "$tmp/want"
for j in 1 2 4; do
	same "200 files, in the order first met, -j $j" "$tmp/want" -j $j "$tmp/many"
done
"${model[@]}" --pages "$tmp/many"/*.html > "$tmp/want"
same "200 files, --pages" "$tmp/want" --pages -j 4 "$tmp/many"

# One stream of 12 MB: names first met in every batch, in scrambled order.
awk 'BEGIN { for (j = 0; j < 360000; j++)
	printf "<w%d>%s<v%d/>\n", (j * 7919) % 30011, substr("zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", 1, j % 37), int(j / 997) }' \
	> "$tmp/stream"
timeout 60 "$reference" < "$tmp/stream" > "$tmp/want"
forms "a stream of 12 MB, in the order first met" "$tmp/want" "$tmp/stream"
"${model[@]}" --pages --tsv - < "$tmp/stream" > "$tmp/want"
stdin=$tmp/stream same "a stream of 12 MB is one page" "$tmp/want" --pages --tsv -j 4
{ head -c 5000000 "$tmp/stream" | gzip -n -1; tail -c +5000001 "$tmp/stream" | gzip -n -1; } > "$tmp/stream.gz"
stdin=$tmp/stream.gz same "a stream of two gzip members is one page" "$tmp/want" --pages --tsv -j 4

# The same cut into files of 2 MiB, anywhere: each file several
# batches, read on threads of their own and added up in order.
mkdir "$tmp/parts"
split -b 2000000 -a 1 --additional-suffix=.html "$tmp/stream" "$tmp/parts/"
joined "$tmp/parts"/*.html | timeout 60 "$reference" > "$tmp/want"
for j in 1 2 4; do
	same "a stream cut into files of 2 MiB, -j $j" "$tmp/want" -j $j "$tmp/parts"
done
"${model[@]}" --pages "$tmp/parts"/*.html > "$tmp/want"
same "a stream cut into files of 2 MiB, --pages" "$tmp/want" --pages -j 4 "$tmp/parts"

# 3. --pages and --tsv. Files, a crawl of two pages among records that are
# not pages, and a stream, each one page: a name's pages, a page once.
# record TYPE BLOCK [HEADER...]: a WARC record.
record() {
	local type=$1 block=$2
	shift 2
	printf 'WARC/1.1\r\nWARC-Type: %s\r\nWARC-Record-ID: <urn:uuid:%08d>\r\n' "$type" "$RANDOM"
	[ $# -gt 0 ] && printf '%s\r\n' "$@"
	printf 'Content-Length: %d\r\n\r\n%s\r\n\r\n' ${#block} "$block"
}
# http TYPE BODY: a response, as a crawler keeps it.
http() { printf 'HTTP/1.1 200 OK\r\nContent-Type: %s\r\n\r\n%s' "$1" "$2"; }
mkdir "$tmp/pages"
printf '<html><p>a</p><p>b</p>\n' > "$tmp/pages/1.html"
printf '<p>\t<br/><a\rb>\n<x\\y>\n<c\r><c\r\n' > "$tmp/pages/2.htm"
{
	record warcinfo '<info>' 'Content-Type: application/warc-fields'
	record request $'GET / HTTP/1.1\r\n\r\n<req>' 'Content-Type: application/http; msgtype=request'
	record response "$(http text/html '<p><html>')" 'Content-Type: application/http; msgtype=response'
	record response "$(http image/png '<img><p>')" 'Content-Type: application/http; msgtype=response'
	record response "$(http 'text/html; charset=utf-8' '<html><html><q>')" \
		'Content-Type: application/http; msgtype=response'
} > "$tmp/pages/3.warc"
printf '<p>\n<q>\n<p>' > "$tmp/pages/stream"
pages=("$tmp/pages/1.html" "$tmp/pages/2.htm" "$tmp/pages/3.warc" - "$tmp/pages/1.html")
for row in '|html found: 5\r\np found: 8\r\nbr found: 1\r\na\rb found: 1\r\nx\\y found: 1\r\nc\r found: 1\r\nc found: 1\r\nq found: 2\r\n' \
    '--pages|html found: 5 in 4 pages\r\np found: 8 in 5 pages\r\nbr found: 1 in 1 pages\r\na\rb found: 1 in 1 pages\r\nx\\y found: 1 in 1 pages\r\nc\r found: 1 in 1 pages\r\nc found: 1 in 1 pages\r\nq found: 2 in 2 pages\r\n' \
    '--tsv|name\tcount\nhtml\t5\np\t8\nbr\t1\na\\rb\t1\nx\\\\y\t1\nc\\r\t1\nc\t1\nq\t2\n' \
    '--tsv --pages|name\tcount\tpages\nhtml\t5\t4\np\t8\t5\nbr\t1\t1\na\\rb\t1\t1\nx\\\\y\t1\t1\nc\\r\t1\t1\nc\t1\t1\nq\t2\t2\n'; do
	printf "${row#*|}" > "$tmp/want"
	stdin=$tmp/pages/stream both "pages of files, a crawl and a stream: ${row%%|*}" "$tmp/want" ${row%%|*} "${pages[@]}"
done

# Nothing to count: the header alone.
: > "$tmp/nothing.html"
printf 'name\tcount\n' > "$tmp/want"
same "--tsv of an empty page" "$tmp/want" --tsv "$tmp/nothing.html"
printf 'name\tcount\tpages\n' > "$tmp/want"
same "--tsv --pages of an empty stream" "$tmp/want" --tsv --pages

# Pages larger than a batch (sizes in KiB, between names): a name at a
# page's start and end, in its first and third batches, in its middle
# batch only, at the end of one batch and the start of the next page.
# page SPEC: a page of names (z, y) and lines of SIZE KiB, comma-separated.
page() {
	local item
	for item in ${1//,/ }; do
		case $item in
		[a-z])	printf '<%s>' "$item" ;;
		*)	lines $((item * 1024)) ;;
		esac
	done
}
for row in 'z,1500,z z' 'z z,2500,z y 1200,z,1200 z,1500,z' '1020,z 3,z,1100' \
    '1022,z,1100 z,5,z' 'z,1023 1,z,3000' '2047,z,2050,z 1,y 1,z,1,y' \
    '500,z,500,y,500,z,500,y,500 y,3000,z'; do
	files=()
	for spec in $row; do
		files+=("$tmp/page${#files[@]}")
		page "$spec" > "${files[-1]}"
	done
	"${model[@]}" --pages "${files[@]}" > "$tmp/want"
	both "pages larger than a batch: $row" "$tmp/want" --pages "${files[@]}"
	"${model[@]}" --pages --tsv - < "${files[-1]}" > "$tmp/want"
	stdin=${files[-1]} same "a stream of one page: ${row##* }" "$tmp/want" --pages --tsv -j 4
done
# A crawl's page larger than a batch: one page.
{
	record response "$(http text/html "$(page z,2500,z)")" 'Content-Type: application/http; msgtype=response'
	record response "$(http text/html '<y><z>')" 'Content-Type: application/http; msgtype=response'
} > "$tmp/big.warc"
printf 'z found: 3 in 2 pages\r\ny found: 1 in 1 pages\r\n' > "$tmp/want"
both "a crawl's page of 2.5 MiB" "$tmp/want" --pages "$tmp/big.warc"

# 4. --sum: reports added up by name, in the order first met, exactly
# past 2^31, 2^32 and up to 2^63 - 1.
# summed NAME INPUT WANT [ARG...]
summed() {
	local name=$1
	printf "$2" > "$tmp/in"
	printf "$3" > "$tmp/want"
	shift 3
	stdin=$tmp/in same "--sum $*: $name" "$tmp/want" --sum "$@"
}
summed "past 2^31" 'a found: 2147483000\r\na found: 1000\r\n' 'a found: 2147484000\r\n'
summed "past 2^32" 'a found: 4294967295\r\nb found: 1\r\na found: 1\r\n' \
	'a found: 4294967296\r\nb found: 1\r\n'
summed "up to 2^63 - 1" 'a found: 4611686018427387904\r\nb found: 7\r\na found: 4611686018427387903\r\n' \
	'a found: 9223372036854775807\r\nb found: 7\r\n'
summed "up to 2^64 - 1" 'a found: 9223372036854775808\r\na found: 9223372036854775807\r\n' \
	'a found: 18446744073709551615\r\n'
summed "pages" 'a found: 3 in 2 pages\r\nb found: 1 in 1 pages\r\na found: 4294967296 in 4294967296 pages\r\n' \
	'a found: 4294967299 in 4294967298 pages\r\nb found: 1 in 1 pages\r\n' --pages
summed "pages" 'a found: 3 in 2 pages\r\nb found: 1 in 1 pages\r\na found: 4294967296 in 4294967296 pages\r\n' \
	'name\tcount\tpages\na\t4294967299\t4294967298\nb\t1\t1\n' --pages --tsv
summed "a CR and a backslash in a name" 'a\rb found: 1\r\nx\\y found: 2\r\na\rb found: 1\r\n' \
	'name\tcount\na\\rb\t2\nx\\\\y\t2\n' --tsv
summed "the last line without its line end" 'a found: 1\r\nb found: 2' 'a found: 1\r\nb found: 2\r\n'
summed "an empty input" '' ''
summed "an empty input" '' 'name\tcount\n' --tsv

# tag_counter's own reports of pages without tabs, summed, are the count
# of those pages as one text; and this program's reports, with --pages,
# summed, are those of all the pages.
printf '<a\rb>\r\n<a\rb>\n' > "$tmp/crlf"
files=("$tmp/many"/0[0-4]?.html "$tmp/pages/1.html" "$tmp/crlf")
for f in "${files[@]}"; do
	tr '\t' ' ' < "$f" | timeout 10 "$reference"
done > "$tmp/in"
run -j 4 "${files[@]}" > "$tmp/want"
stdin=$tmp/in same "--sum of tag_counter's reports of ${#files[@]} pages" "$tmp/want" --sum
{ run --pages "$tmp/many"/0??.html; run --pages "$tmp/pages/2.htm" "$tmp/many"/1??.html; } > "$tmp/in"
run --pages "$tmp/many"/0??.html "$tmp/pages/2.htm" "$tmp/many"/1??.html > "$tmp/want"
stdin=$tmp/in same "--sum --pages of two reports with --pages" "$tmp/want" --sum --pages

# A line that is not a report line: said, status 1, no report.
for row in '2|a found: 1\r\nb found 1\r\n' '1|\r\n' '2|a found: 1\r\n\r\nb found: 1\r\n' \
    '1| found: 1\r\n' '1|a found: \r\n' '1|a found: 1x\r\n' '1|a found: -1\r\n' \
    '1|a found: 1 in 2 page\r\n' '1|a found: 1 in pages\r\n' '1|a found: 1 in 2 pages \r\n' \
    '3|a found: 1\r\na found: 1 in 1 pages\r\nname\tcount\tpages\tmore\n' '1|a\tfound: 1\r\n'; do
	printf "${row#*|}" > "$tmp/in"
	run --sum < "$tmp/in" > "$tmp/out" 2> "$tmp/err"
	check "--sum of '${row#*|}': status 1" test $? = 1
	check "--sum of '${row#*|}': no report" test ! -s "$tmp/out"
	printf 'tag_counter_site: standard input: line %d: not a line of a report\n' "${row%%|*}" > "$tmp/want"
	check "--sum of '${row#*|}': said" cmp "$tmp/err" "$tmp/want"
done
# Nor is a total past 64 bits ever given, wrapped round.
for row in '1|a found: 18446744073709551616\r\n|not a line of a report' \
    '2|a found: 18446744073709551615 in 1 pages\r\na found: 1 in 1 pages\r\n|a total past 2^64 - 1' \
    '3|a found: 1 in 1 pages\r\nb found: 1 in 1 pages\r\na found: 1 in 18446744073709551615 pages\r\n|a total past 2^64 - 1'; do
	IFS='|' read -r line in why <<< "$row"
	printf "$in" > "$tmp/in"
	run --sum --pages < "$tmp/in" > "$tmp/out" 2> "$tmp/err"
	check "--sum past 64 bits, $line lines: status 1, no report" test $? = 1 -a ! -s "$tmp/out"
	printf 'tag_counter_site: standard input: line %d: %s\n' "$line" "$why" > "$tmp/want"
	check "--sum past 64 bits, $line lines: said" cmp "$tmp/err" "$tmp/want"
done

# With --pages, a line that gives none (tag_counter's, or a report made
# without them) has no pages to add: never "in 0 pages".
for row in '1|a found: 2\r\n' '2|a found: 2 in 1 pages\r\na found: 1\r\n' \
    '2|name\tcount\tpages\na\t2\n' '1|{"name":"a","count":2}\n'; do
	printf "${row#*|}" > "$tmp/in"
	run --sum --pages < "$tmp/in" > "$tmp/out" 2> "$tmp/err"
	check "--sum --pages of '${row#*|}': status 1, no report" test $? = 1 -a ! -s "$tmp/out"
	printf 'tag_counter_site: standard input: line %d: no pages in this line, which --pages needs\n' \
	    "${row%%|*}" > "$tmp/want"
	check "--sum --pages of '${row#*|}': said" cmp "$tmp/err" "$tmp/want"
done

# 5. A report that cannot be written: said, and nothing else.
printf 'tag_counter_site: cannot write the report: No space left on device\n' > "$tmp/want"
printf 'a found: 1\r\n' > "$tmp/in"
for args in "-j 4 $tmp/many" "--tsv -" "--sum"; do
	run $args < "$tmp/in" > /dev/full 2> "$tmp/err"
	check "a full standard output, $args: status 1" test $? = 1
	check "a full standard output, $args: said" cmp "$tmp/err" "$tmp/want"
done

# Interrupted while a stream is kept open: no report, and nothing of the
# run remains. A mark among its arguments finds any process of it left.
interrupted() {
	local sig=$1 mark=$tmp/mark-$1.html pid writer status i
	mkfifo "$tmp/fifo-$sig"
	: > "$mark"
	{ head -c $((3 * B)) "$tmp/stream"; exec sleep 30; } > "$tmp/fifo-$sig" &
	writer=$!
	# Not ignored, as a shell's background job would have it.
	env --default-signal=INT,TERM "${PROG[@]}" -j 4 - "$mark" < "$tmp/fifo-$sig" \
		> "$tmp/out" 2> "$tmp/err" &
	pid=$!
	sleep 1
	kill -"$sig" "$pid"
	i=0
	while kill -0 "$pid" 2> /dev/null && ((i++ < 100)); do
		sleep 0.1
	done
	kill -KILL "$pid" 2> /dev/null && echo "  still running after SIG$sig"
	wait "$pid"
	status=$?
	kill "$writer" 2> /dev/null
	wait "$writer" 2> /dev/null
	case $sig:$status in
	INT:130 | TERM:143 | *:1) ;;
	*) echo "  status $status after SIG$sig"; return 1 ;;
	esac
	[ ! -s "$tmp/out" ] || { echo "  a report after SIG$sig"; return 1; }
	[ -z "$(pgrep -f -- "$mark")" ] || { echo "  left running: $(pgrep -a -f -- "$mark")"; return 1; }
	[ -z "$(ls -A "$TMPDIR")" ] || { echo "  left: $(ls -A "$TMPDIR")"; return 1; }
}
check "interrupted (SIGINT): no report, nothing left running" interrupted INT
check "interrupted (SIGTERM): no report, nothing left running" interrupted TERM

# 6. Any number of threads gives the same report; a number that is not
# one is wrong use.
joined "$tmp/many"/*.html | timeout 60 "$reference" > "$tmp/want"
run -j 100 "$tmp/many" > "$tmp/out" 2> "$tmp/err"
check "-j 100: status 0" test $? = 0
check "-j 100: the report" cmp "$tmp/out" "$tmp/want"
check "--jobs=3" eval 'run --jobs=3 "$tmp/many" | cmp -s - "$tmp/want"'
for j in 0 -1 x '' 1000000000000 2x ' 1' 1.5 0x4; do
	run -j "$j" "$tmp/pages/1.html" > "$tmp/out" 2> "$tmp/err"
	check "-j '$j': status 2" test $? = 2
	check "-j '$j': said, no report" eval 'test ! -s "$tmp/out" && head -1 "$tmp/err" | grep -q "^tag_counter_site: "'
done
run -j < /dev/null > /dev/null 2>&1
check "-j without a number: wrong use" test $? = 2
finish
