#!/usr/bin/env bash
# tag_counter_site: a folder tree, a stream, and several machines must each
# give what one run of a program with room enough (REFERENCE) gives for the
# pages joined; what cannot be counted is named, with status 1, and nothing
# is left behind.
#
#	site.sh pages REFERENCE COMMAND...	the tree, a stream, errors, interrupts
#	site.sh disk REFERENCE COMMAND...	a full disk (a small tmpfs: root)
#	site.sh ssh REFERENCE COMMAND...	-S through ssh to this machine's
#						loopback (sshd, parallel, root)
# A mode whose needs this machine lacks exits 77, saying why.
mode=$1 reference=$2
shift 2
. "$(dirname "$0")/testing.sh"
export LC_ALL=C TMPDIR=$tmp/tmp
mkdir -p "$TMPDIR"

# The text a batch holds, where the text is cut to be counted.
batch=$((1 << 20))

# The tree: pages with and without a final line feed, CR LF, lone CRs (one
# at the very end of a page), tabs, NULs and Ctrl-Z, an empty page, files
# that are not pages, folders deep and oddly named; and pages of many short
# lines, so that batches are cut at every kind of place: after a line feed,
# between a CR and its LF, just before a name, in the middle of the text.
site=$tmp/site
mkdir -p "$site/deep/er/than/that" "$site/-dash" "$site/with space" "$site/new
line"
printf '<html>\n<body>\t<p>x</p>\t<i>' > "$site/a.html"
printf '<b>one\r\n<b>two\r\n<a\rb>\r\n<p\r' > "$site/B.HTM"
: > "$site/empty.html"
printf '<txt>' > "$site/notes.txt"
printf '<deep>\0<x>\032<y>' > "$site/deep/er/than/that/x.Html"
printf '<dash>' > "$site/-dash/-.htm"
printf '<space>' > "$site/with space/a b.html"
printf '<newline>' > "$site/new
line/n.html"
for ((i = 0; i < 30; i++)); do
	for ((j = 0; j < 40; j++)); do
		printf '<n%d>%s<e%d/>%s<\r\n' $((j % 7)) "$(rep y $(((i * 7 + j * 13) % 37)))" \
			$((i % 5)) "$(rep ' ' $((j % 3)))"
	done > "$site/deep/p$i.html"
done
find "$site" -type f \( -iname '*.html' -o -iname '*.htm' \) -print0 | sort -z |
	xargs -0 bash -c "$(declare -f joined); joined \"\$@\"" joined > "$tmp/joined"
"$reference" < "$tmp/joined" > "$tmp/want"
check "the tree's pages are all counted" grep -q '^newline found: 1' "$tmp/want"
[ "$mode" = pages ] && same "a folder tree" "$tmp/want" "$site"

# A name longer than any row of the program's.
long=$(rep l 5000)

if [ "$mode" = pages ]; then
# The pages in the order the paths are given, a file whatever its name.
printf '<t>' > "$tmp/t.txt"
printf 'html found: 1\r\nbody found: 1\r\np found: 2\r\ni found: 1\r\nt found: 2\r\nb found: 2\r\na\rb found: 1\r\n' > "$tmp/want"
same "paths in the order given; CR at a page's end" "$tmp/want" "$site/a.html" "$tmp/t.txt" \
	"$site/-dash/../B.HTM" "$tmp/t.txt"
printf 'html found: 1\r\nbody found: 1\r\np found: 1\r\ni found: 1\r\n' > "$tmp/want"
cd "$site" && same "a leading -, after --" "$tmp/want" -- -dash/../a.html && cd - > /dev/null

# A stream: the same text, a piece at a time.
"$reference" < "$tmp/joined" > "$tmp/want"
stdin=$tmp/joined same "a stream" "$tmp/want"
# gzip, as a file or a stream, one member or several.
gzip -n -c "$tmp/joined" > "$tmp/joined.gz"
same "a page in gzip" "$tmp/want" "$tmp/joined.gz"
{ head -c 5000 "$tmp/joined" | gzip -n; tail -c +5001 "$tmp/joined" | gzip -n; } > "$tmp/joined.gz"
stdin=$tmp/joined.gz same "a stream of two gzip members" "$tmp/want"
# An empty member among them, as some writers end a part: the rest is
# read on, as a file and as a stream.
{ head -c 5000 "$tmp/joined" | gzip -n; gzip -n < /dev/null; tail -c +5001 "$tmp/joined" | gzip -n; } \
	> "$tmp/joined.gz"
same "an empty gzip member between two" "$tmp/want" "$tmp/joined.gz"
stdin=$tmp/joined.gz same "an empty gzip member between two, a stream" "$tmp/want"
printf '<a>\t<b>\r\n<c' > "$tmp/stream"
printf 'a found: 1\r\nb found: 1\r\nc found: 1\r\n' > "$tmp/want"
stdin=$tmp/stream same "a stream without a final line feed" "$tmp/want"

# Many distinct names, some ended by CR LF, across batches counted on
# other threads: each counts, in the order first met.
mkdir "$tmp/many"
for ((i = 0; i < 7; i++)); do
	awk -v p=$i 'BEGIN { for (n = 0; n < 10000; n++) printf "<d%d>%s", p * 10000 + n, n % 10 == 9 ? (n % 7 ? "\n" : "<e\r\n") : "" }' \
		> "$tmp/many/$i.html"
done
joined "$tmp/many"/?.html | "$reference" > "$tmp/want"
same "70,000 distinct names" "$tmp/want" "$tmp/many"

# Inputs that finish in any order: one large (batches of its own, counted
# on every thread, in gzip too) beside many small, before, after and
# between them. The report is the pages' in the order given, --pages
# counts the same, and what is said of inputs comes in their order, at
# any -j.
mkdir "$tmp/order"
awk 'BEGIN { for (n = 0; n < 250000; n++) printf "<p%d>x<q%d>\n", n / 1000, n % 7; print "<late>" }' \
	> "$tmp/order/large.html"
gzip -n -c "$tmp/order/large.html" > "$tmp/order/large.html.gz"
small=()
for ((i = 0; i < 40; i++)); do
	printf '<s%d><q%d><late><p%d>\n' $i $((i % 9)) $((i * 13)) > "$tmp/order/s$i.html"
	small+=("$tmp/order/s$i.html")
done
large=$tmp/order/large.html
for order in 'large small' 'small large' 'small large small' 'small large.gz small'; do
	args=()
	for w in $order; do
		case $w in
		large) args+=("$large") ;;
		large.gz) args+=("$large.gz") ;;
		small) args+=("${small[@]}") ;;
		esac
	done
	joined "${args[@]/%.gz/}" | "$reference" > "$tmp/want"
	run --pages -j 1 "${args[@]}" > "$tmp/pages" 2> /dev/null
	run -j 1 "${args[@]}" "$tmp/order/missing1.html" "$large" "$tmp/order/missing2.html" "${small[0]}" \
		> /dev/null 2> "$tmp/said"
	check "inputs finish in any order, $order: each missing one said, in order" \
		test "$(grep -c missing "$tmp/said")" = 2 -a "$(grep -m1 -o 'missing.' "$tmp/said")" = missing1
	for j in 1 2 3 8; do
		same "inputs finish in any order, $order, -j $j" "$tmp/want" -j $j "${args[@]}"
		run --pages -j $j "${args[@]}" > "$tmp/out" 2> /dev/null
		check "inputs finish in any order, $order, -j $j: --pages" cmp "$tmp/out" "$tmp/pages"
		run -j $j "${args[@]}" "$tmp/order/missing1.html" "$large" "$tmp/order/missing2.html" "${small[0]}" \
			> /dev/null 2> "$tmp/err"
		check "inputs finish in any order, $order, -j $j: said in order" cmp "$tmp/err" "$tmp/said"
	done
done
rm -rf "$tmp/order"

# A name across the byte where a batch is full, at each place in it, and
# with a CR LF across it: the batch ends before the name, which counts
# whole; in the second of two pages too.
filler=$(rep "$(rep x 63)"$'\n' $((batch / 64 + 1)))
printf '<a>\n' > "$tmp/first.html"
for row in 0:'<abcdef><abcdef>' 1:'<abcdef><abcdef>' 3:'<abcdef><abcdef>' \
    7:'<abcdef><abcdef>' 8:'<abcdef><abcdef>' 9:'<abcdef><abcdef>' 7:'<abcdef\r\n<abcdef>' \
    8:'<abcdef\r\n<abcdef>'; do
	before=${row%%:*}
	{ printf '%s' "${filler:0:batch - before}"; printf "${row#*:}\n"; } > "$tmp/across.html"
	printf 'abcdef found: 2\r\n' > "$tmp/want"
	same "a name across a batch's end, $before bytes before it: ${row#*:}" "$tmp/want" "$tmp/across.html"
	{ printf '%s' "${filler:0:batch - 4 - before}"; printf "${row#*:}\n"; } > "$tmp/across.html"
	printf 'a found: 1\r\nabcdef found: 2\r\n' > "$tmp/want"
	same "the same in a second page: ${row#*:}" "$tmp/want" "$tmp/first.html" "$tmp/across.html"
done
rm -f "$tmp/across.html"

# ends NAME STATUS REPORT SAID [ARG...]: the run on ARGs, with $stdin (if
# set) on its standard input, ends with STATUS, prints REPORT and says SAID
# on standard error (printf %b strings; the lines said in any order, as a
# walk meets them in a folder's order), and leaves nothing in TMPDIR.
me='tag_counter_site: '
ends() {
	local name=$1 status=$2 got
	printf '%b' "$3" > "$tmp/want"
	printf '%b' "$4" | sort > "$tmp/wanterr"
	shift 4
	run "$@" < "${stdin:-/dev/null}" > "$tmp/out" 2> "$tmp/err"
	got=$?
	sort -o "$tmp/err" "$tmp/err"
	check "$name: status $status" test "$got" = "$status"
	check "$name: the report" cmp "$tmp/out" "$tmp/want"
	check "$name: said" cmp "$tmp/err" "$tmp/wanterr" || head -5 "$tmp/err"
	check "$name: nothing left behind" test -z "$(ls -A "$TMPDIR" 2> /dev/null)"
}

# Nothing to count: pages without tags are an empty report, and not a
# word; a folder that holds no page is named, status 1, so that the two
# are told apart.
mkdir "$tmp/nothing"
: > "$tmp/nothing.html"
: > "$tmp/want"
ends "a folder with no page" 1 "" "$me$tmp/nothing: no page\n" "$tmp/nothing"
same "an empty page" "$tmp/want" "$tmp/nothing.html"
same "an empty stream" "$tmp/want"

# A gzip page cut short, its only member: what decoded is counted, as
# zcat gives it, and the cut named, as a file and as a stream.
printf '<a>\n<b>\n' | gzip -n | head -c 20 > "$tmp/cut.gz"
ends "a gzip page cut short" 1 "a found: 1\r\nb found: 1\r\n" "$me$tmp/cut.gz: offset 0: the file ends inside this gzip member\n" \
	"$tmp/cut.gz"
stdin=$tmp/cut.gz ends "a gzip stream cut short" 1 "a found: 1\r\nb found: 1\r\n" \
	"${me}standard input: offset 0: the file ends inside this gzip member\n"

# A name of any length counts; a page that cannot be read is named, in
# the order of the paths whatever thread read it, and the rest counted.
printf '<a>\n<b>\n<%s<c>>\n<c>' "$long" > "$tmp/long.html"
mkdir "$tmp/unreadable"
chmod 000 "$tmp/unreadable"
run -j 4 "$tmp/missing.html" "$tmp/long.html" "$site" "$tmp/unreadable" "$tmp/missing2.html" \
	> "$tmp/out" 2> "$tmp/err"
check "missing pages: status 1" test $? = 1
find "$site" -type f \( -iname '*.html' -o -iname '*.htm' \) -print0 | sort -z |
	xargs -0 bash -c "$(declare -f joined); joined \"\$@\"" joined > "$tmp/site.joined"
# The reference's rows are short: the long name stands in as "long".
printf '<a>\n<b>\n<long<c>>\n<c>\n' | cat - "$tmp/site.joined" | "$reference" |
	sed "s/^long<c found/$long<c found/" > "$tmp/want"
check "a name of 5,000 characters, missing pages: the rest counted" cmp "$tmp/out" "$tmp/want"
if [ -r "$tmp/unreadable" ]; then
	# Read all the same (root): a folder with no page.
	printf 'tag_counter_site: %s: no page\ntag_counter_site: %s: No such file or directory\ntag_counter_site: %s: No such file or directory\n' \
		"$tmp/unreadable" "$tmp/missing.html" "$tmp/missing2.html" > "$tmp/want"
else
	printf 'tag_counter_site: %s: Permission denied\ntag_counter_site: %s: No such file or directory\ntag_counter_site: %s: No such file or directory\n' \
		"$tmp/unreadable" "$tmp/missing.html" "$tmp/missing2.html" > "$tmp/want"
fi
check "missing pages: each named, in order" cmp "$tmp/err" "$tmp/want"
chmod 755 "$tmp/unreadable"

run "$site" > /dev/full 2> "$tmp/err"
check "a full standard output: status 1" test $? = 1 -a -s "$tmp/err"
run --no-such-option 2> /dev/null
check "wrong use: status 2" test $? = 2
check "--help" eval 'run --help | grep -q "^Usage: tag_counter_site "'
# Standard input is this machine's, and goes out in pieces where no page
# is whole: --pages cannot count its pages, nor --shared send it by name.
if command -v parallel > /dev/null; then
	printf -- '-\n' > "$tmp/dash.list"
	for args in "--shared --pages" "--pages" "--shared -- - $site/a.html" "--shared -i $tmp/dash.list"; do
		printf '<a><b>' | run -S : $args > "$tmp/out" 2> "$tmp/err"
		check "standard input with -S : $args: wrong use, no report" test $? = 2 -a ! -s "$tmp/out"
	done
	printf '<a><b>' | run -S : --shared > "$tmp/out"
	check "standard input with -S : --shared: counted here, in pieces" \
		test "$(tr -d '\r' < "$tmp/out")" = "$(printf 'a found: 1\nb found: 1')"
	# Text cut into pieces for other machines is counted a piece at a
	# time: the bound on a name is a piece's at least, on both sides.
	{ printf '<a><'; head -c 3000000 /dev/zero | tr '\0' b; printf '><c>'; } > "$tmp/long.html"
	for how in "$tmp/long.html" "-- -"; do
		run -S : --max-name=1M $how < "$tmp/long.html" > "$tmp/out" 2> "$tmp/err"
		check "a name of 3 MB with -S : --max-name=1M ($how): counted" \
			test $? = 0 -a "$(tr -d '\r' < "$tmp/out" | cut -c1-9)" = "$(printf 'a found: \nbbbbbbbbb\nc found: ')"
	done
	rm -f "$tmp/long.html"
else
	check "GNU parallel, for -S (Debian: parallel)" false
fi
check "--version" eval 'run --version | grep -q "^tag_counter_site (tag_counter) [0-9]"'

# What a folder yields: pages by their names' ends, in any case, gzip or
# not, beside the crawls; nothing else.
kinds=$tmp/kinds
mkdir "$kinds"
printf '<a>' > "$kinds/a.html"
printf '<b>' > "$kinds/b.htm"
printf '<c>' > "$kinds/c.xhtml"
printf '<d>' | gzip -n > "$kinds/d.HTML.GZ"
printf '<e>' | gzip -n > "$kinds/e.xhtml.gz"
printf '<f>' | gzip -n > "$kinds/f.Htm.gz"
printf '<g>' > "$kinds/g.txt"
printf '<h>' | gzip -n > "$kinds/h.txt.gz"
printf '<i>' | gzip -n > "$kinds/i.gz"
printf '<j>' > "$kinds/j.xml"
printf '<k>' > "$kinds/.html"
abc='a found: 1\r\nb found: 1\r\nc found: 1\r\nd found: 1\r\ne found: 1\r\nf found: 1\r\n'
ends ".html .htm .xhtml, with .gz, any case" 0 "$abc" "" "$kinds"

# -j: a positive number, of an int; one past what the machine holds is
# capped, with a note; never a word but the program's.
cores=$(getconf _NPROCESSORS_ONLN)
try="Try 'tag_counter_site --help' for more information.\n"
ends "-j 0" 2 "" "${me}invalid number of jobs: '0'\n$try" -j 0 "$kinds"
ends "-j -1" 2 "" "${me}invalid number of jobs: '-1'\n$try" -j -1 "$kinds"
ends "-j x" 2 "" "${me}invalid number of jobs: 'x'\n$try" -j x "$kinds"
ends "-j ''" 2 "" "${me}invalid number of jobs: ''\n$try" -j '' "$kinds"
ends "-j 4x" 2 "" "${me}invalid number of jobs: '4x'\n$try" --jobs=4x "$kinds"
ends "-j 10^12" 2 "" "${me}invalid number of jobs: '1000000000000'\n$try" -j 1000000000000 "$kinds"
ends "-j 100000" 0 "$abc" "${me}100000 jobs: $((4 * cores)), 4 a core, are enough\n" -j 100000 "$kinds"
ends "-j 1" 0 "$abc" "" --jobs=1 "$kinds"

# --include and --exclude: globs of what a folder yields besides its
# pages, and of what it does not (a folder so named, all of it), as a
# wget mirror names pages; of the name, or with a "/", of the path below
# the folder given. A PATH named is read whatever they say.
# (The globs, as the rows give them, are not the shell's to expand.)
set -f
mirror=$tmp/mirror
mkdir -p "$mirror/sub" "$mirror/.git" "$mirror/skip"
printf '<a>' > "$mirror/index.html"
printf '<b>' > "$mirror/page.php?id=3"
printf '<c>' > "$mirror/index.html?p=2"
printf '<d>' > "$mirror/sub/x.php"
printf '<e>' > "$mirror/.git/y.html"
printf '<f>' > "$mirror/skip/z.html"
printf '<g>' > "$mirror/notes.txt"
for row in "e a f|" "e a b f|--include=*.php?*" "e a c b f d|--include=*.php* --include=*.html?*" \
    "e a f d|--include=sub/*.php" "e a f d|--include=*.php" "e a f|--include=*/*.php?*" \
    "a f|--exclude=.git" "a|--exclude=.* --exclude=skip" "e a|--exclude=z.html" "e a|--exclude=skip/*" \
    "e a f|--exclude=sub --exclude=*.php" "g|--exclude=*.html --include=*.txt" \
    "a b|--include=*.php?* --exclude=.git --exclude=skip"; do
	IFS='|' read -r names args <<< "$row"
	want=
	for n in $names; do want+="$n found: 1\r\n"; done
	ends "what a folder yields: ${args:-no glob}" 0 "$want" "" $args "$mirror"
done
ends "--exclude of every page: the folder holds none" 1 "" "$me$mirror: no page\n" \
	--exclude='*.html' "$mirror"
ends "--exclude: a PATH named is read" 0 "a found: 1\r\n" "" --exclude='*.html' "$mirror/index.html"

# -i: a path a line; blanks around it are not of it, and a blank line or
# one that begins with "#" is none.
printf '\n# the pages\n  %s  \n\t\n%s\t\r\n   # indented\n\n' "$kinds/a.html" "$kinds/b.htm" > "$tmp/list"
ends "-i: blank lines, blanks around a path, # comments" 0 "a found: 1\r\nb found: 1\r\n" "" \
	-i "$tmp/list"

# Wrong use: said, status 2, nothing counted.
printf 'x' > "$tmp/file"
for row in "invalid list of HTTP statuses: ''|--status=" "invalid list of HTTP statuses: '20'|--status=20" \
    "invalid list of HTTP statuses: '2x'|--status=2x" "invalid list of HTTP statuses: '200,'|--status=200," \
    "invalid list of HTTP statuses: ',200'|--status=,200" "invalid list of HTTP statuses: '099'|--status=099" \
    "invalid list of HTTP statuses: '1000'|--status=1000" "invalid list of HTTP statuses: 'abc'|--status=abc" \
    "invalid list of HTTP statuses: '2xy'|--status=2xy" "invalid list of HTTP statuses: '2000'|--status=2000" \
    "--tsv and --json are not taken together|--tsv --json" \
    "--stats is not taken with --sum|--sum --stats" \
    "--results: '$tmp/file' is not a folder|--results=$tmp/file" \
    "--stats is not taken with -S|-S : --stats" "--stats is not taken with -S|-S : --stats=x"; do
	IFS='|' read -r why args <<< "$row"
	ends "wrong use: $args" 2 "" "$me$why\n$try" $args "$kinds"
done
set +f
# With -S, what is a page is the same on every machine: --status where the
# crawls are read, the globs where the folders are.
if command -v parallel > /dev/null; then
	mkdir -p "$tmp/machines/.git"
	cp "$mirror/index.html" "$mirror/page.php?id=3" "$tmp/machines"
	cp "$mirror/.git/y.html" "$tmp/machines/.git"
	for code in "200 OK" "404 Not Found"; do
		http="HTTP/1.1 $code"$'\r\nContent-Type: text/html\r\n\r\n'"<h${code%% *}>"
		printf 'WARC/1.0\r\nWARC-Type: response\r\nContent-Length: %d\r\n\r\n%s\r\n\r\n' \
			${#http} "$http"
	done > "$tmp/machines/c.warc"
	printf 'h200 found: 1\r\na found: 1\r\nb found: 1\r\n' > "$tmp/want"
	for shared in "" --shared; do
		same "-S : $shared, --status, --include, --exclude" "$tmp/want" -S : $shared \
			--status 200 --include='*.php?*' --exclude=.git "$tmp/machines"
	done
else
	echo "skipped: -S with --status and globs: no GNU parallel (Debian: parallel)"
fi
check "-h is --help" eval 'run -h | grep -q "^Usage: tag_counter_site "'
ends "--status: pages that are not of a crawl are read as they are" 0 "$abc" "" --status=404 "$kinds"

# --stats: the run's totals after the report, on standard error: inputs
# (read, kept from before, left out), records of crawls, pages, bytes read
# and decompressed, names, time; --stats=FILE, as one line of TSV.
http='HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<w><x>'
{ printf 'WARC/1.0\r\nWARC-Type: warcinfo\r\nContent-Length: 0\r\n\r\n\r\n\r\n'
  printf "WARC/1.0\r\nWARC-Type: response\r\nContent-Length: %d\r\n\r\n$http\r\n\r\n" \
	$(printf "$http" | wc -c); } > "$tmp/stats.warc"
gzip -n -c "$tmp/stats.warc" > "$tmp/stats.warc.gz"
bytes=$(cd "$kinds" && cat a.html b.htm c.xhtml d.HTML.GZ e.xhtml.gz f.Htm.gz "$tmp/stats.warc.gz" | wc -c)
decoded=$((6 * 3 + $(wc -c < "$tmp/stats.warc")))
run --stats "$kinds" "$tmp/missing.html" "$tmp/stats.warc.gz" > "$tmp/out" 2> "$tmp/err"
check "--stats: status 1 (a page missing)" test $? = 1
check "--stats: the report as without it" eval 'printf "${abc}w found: 1\r\nx found: 1\r\n" | cmp -s - "$tmp/out"'
printf '%s\n' "${me}$tmp/missing.html: No such file or directory" "" "7 inputs counted" \
	"0 inputs kept from before" "1 inputs left out" "2 records read" "7 pages counted" \
	"$bytes bytes read" "$decoded bytes decompressed" "8 distinct names" > "$tmp/want"
check "--stats: the block, after what was said" eval 'head -n -1 "$tmp/err" | cmp -s - "$tmp/want"'
check "--stats: the time" grep -Eq '^[0-9]+\.[0-9]{6} seconds$' "$tmp/err"
run --tsv --stats="$tmp/stats.tsv" "$kinds" "$tmp/stats.warc.gz" > "$tmp/out" 2> "$tmp/err"
check "--stats=FILE: status 0, nothing said" test $? = 0 -a ! -s "$tmp/err"
check "--stats=FILE: a header and one line" test "$(wc -l < "$tmp/stats.tsv")" = 2
check "--stats=FILE: the header" test "$(head -1 "$tmp/stats.tsv")" = \
	"$(printf 'inputs\tcounted\tkept\tleft_out\trecords\tpages\tbytes_read\tbytes_decompressed\tnames\tseconds')"
check "--stats=FILE: the totals" test "$(tail -1 "$tmp/stats.tsv" | cut -f1-9)" = \
	"$(printf '7\t7\t0\t0\t2\t7\t%d\t%d\t8' "$bytes" "$decoded")"
run --results="$tmp/kept" "$kinds" > /dev/null
run --stats="$tmp/stats.tsv" --results="$tmp/kept" "$kinds" "$tmp/stats.warc.gz" > "$tmp/out"
check "--stats=FILE, --results: the inputs kept from before" test "$(tail -1 "$tmp/stats.tsv" | cut -f1-6)" = \
	"$(printf '7\t1\t6\t0\t2\t1')"
run --stats="$tmp/nowhere/stats.tsv" "$kinds" > "$tmp/out" 2> "$tmp/err"
check "--stats=FILE that cannot be written: status 1, said" test $? = 1 -a \
	"$(cat "$tmp/err")" = "${me}$tmp/nowhere/stats.tsv: No such file or directory"

# -j 100000 on the tree: no more threads than the machine holds (the
# note above), and the same report.
"$reference" < "$tmp/joined" > "$tmp/site.report"
run -j 100000 "$site" > "$tmp/out" 2> /dev/null
check "-j 100000: the report" cmp "$tmp/out" "$tmp/site.report"

# --part=K/N: the K-th of N runs of the inputs, in their order, the first
# count % N one input longer; a share may be empty. The shares' reports
# added up in order are the whole's.
for row in "1/1|$abc" "1/4|a found: 1\r\nb found: 1\r\n" "2/4|c found: 1\r\nd found: 1\r\n" \
	"3/4|e found: 1\r\n" "4/4|f found: 1\r\n" "6/6|f found: 1\r\n" "7/9|"; do
	ends "--part=${row%%|*} of 6 pages" 0 "${row#*|}" "" --part="${row%%|*}" "$kinds"
done
ends "--part, of a folder and a list" 0 "c found: 1\r\nd found: 1\r\n" "" \
	--part 2/3 -i <(printf '%s\n' "$kinds"/[c-f]*) "$kinds/a.html" "$kinds/b.htm"
for n in 2 3 7; do
	for ((k = 1; k <= n; k++)); do run --part=$k/$n "$site"; done | run --sum > "$tmp/out"
	check "--part=K/$n of the tree: the shares add up to the whole" cmp "$tmp/out" "$tmp/site.report"
done
for part in 0/4 5/4 1/0 -1/4 x 1 1/ /4 1/4x ' 1/4' 1/99999999999999999999; do
	ends "--part=$part: wrong use" 2 "" "${me}invalid part: '$part' (K/N, K from 1 to N)\n$try" \
		--part="$part" "$kinds"
done
stdin=$tmp/joined ends "--part of a stream: wrong use" 2 "" \
	"${me}--part needs PATHs or -i: a stream is not shared out\n$try" --part=1/2

# Links, as grep -r takes them: in a folder, not followed but with -L;
# named as a PATH, followed. With -L each page counts once a path it is
# met by, and a loop is named, not gone round.
links=$tmp/links
mkdir -p "$links/deep" "$tmp/elsewhere"
printf '<a>' > "$links/a.html"
printf '<c>' > "$tmp/elsewhere/c.html"
ln -s a.html "$links/b.html"
ln -s ../elsewhere "$links/in"
ln -s . "$links/loop"
ln -s .. "$links/deep/up"
ln -s "$links" "$tmp/tolinks"
mkdir "$tmp/gone"
printf '<x>' > "$tmp/gone/x.html"
ln -s nowhere "$tmp/gone/gone.html"
loops="$me$links/loop: a loop of links, not followed\n$me$links/deep/up: a loop of links, not followed\n"
ends "links in a folder: not followed" 0 "a found: 1\r\n" "" "$links"
ends "-L: linked pages and folders, loops named" 0 "a found: 2\r\nc found: 1\r\n" "$loops" \
	-L "$links"
ends "--follow" 0 "a found: 2\r\nc found: 1\r\n" "$loops" --follow "$links"
ends "a link to a page, as a PATH" 0 "a found: 1\r\n" "" "$links/b.html"
ends "a link to a folder, as a PATH" 0 "a found: 1\r\n" "" "$tmp/tolinks"
ends "-L: a link to nothing is named" 1 "x found: 1\r\n" \
	"$me$tmp/gone/gone.html: No such file or directory\n" -L "$tmp/gone"
ends "a link to nothing, not followed" 0 "x found: 1\r\n" "" "$tmp/gone"

# '-' is standard input, alone or among PATHs; a PATH that holds no page
# is named, status 1, the rest counted; standard input that holds nothing
# is a page without tags.
printf '<s>' > "$tmp/s"
stdin=$tmp/s ends "- alone" 0 "s found: 1\r\n" "" -
stdin=$tmp/s ends "- among PATHs" 0 "a found: 1\r\ns found: 1\r\nc found: 1\r\n" "" \
	"$kinds/a.html" - "$kinds/c.xhtml"
mkdir -p "$tmp/nonpages/sub"
cp "$kinds/g.txt" "$kinds/h.txt.gz" "$kinds/i.gz" "$kinds/.html" "$tmp/nonpages/sub"
ends "a folder of files that are not pages" 1 "" "$me$tmp/nonpages: no page\n" "$tmp/nonpages"
ends "a folder with no page among pages" 1 "a found: 1\r\ns found: 1\r\n" \
	"$me$tmp/nothing: no page\n" "$kinds/a.html" "$tmp/nothing" "$tmp/s"
ends "an empty standard input, as -" 0 "" "" -
stdin=$tmp ends "standard input a folder" 1 "" "${me}standard input: Is a directory\n"
stdin=$tmp ends "- a folder" 1 "" "${me}standard input: Is a directory\n" -
# Nothing waits in TMPDIR here: one that cannot be written changes nothing.
TMPDIR=$tmp/s/tmp ends "a TMPDIR that cannot be made" 0 "$abc" "" "$kinds"

run "$site" > /dev/full 2> "$tmp/err"
check "a full standard output: only the program's words" \
	test -s "$tmp/err" -a -z "$(grep -v "^$me" "$tmp/err")"

# Progress, on a terminal: one line for the whole run, every thread and
# file, erased at the end; -q, none.
progress() {
	local f i total cmd
	printf -v cmd '%q ' "${PROG[@]}"
	script -qec 'test -t 2' /dev/null < /dev/null > /dev/null 2>&1 ||
		{ echo "skipped: progress: script(1) gives no pseudo-terminal here"; return; }
	mkdir "$tmp/progress"
	for ((i = 0; i < 600; i++)); do
		rep "<p$((i % 9))> $(rep x $((i * 37 % 100)))"$'\n' $((50 + i % 200)) > "$tmp/progress/$i.html"
	done
	total=$(cat "$tmp/progress"/* | wc -c)
	total=$(awk -v n="$total" 'BEGIN { printf "%.1f", n / 1048576 }')
	joined "$tmp/progress"/*.html | "$reference" > "$tmp/want"
	timeout 60 script -qec "exec $cmd -j 4 $tmp/progress > $tmp/out" /dev/null < /dev/null > "$tmp/tty"
	check "progress: status 0" test $? = 0
	check "progress: the report" cmp "$tmp/out" "$tmp/want"
	tr '\r' '\n' < "$tmp/tty" | grep -a "^.\[K$me" | tail -1 | cut -c4- > "$tmp/last"
	printf '%s600 of 600 inputs, %s of %s MiB read, 600 pages, ' "$me" "$total" "$total" > "$tmp/wantlast"
	check "progress: the last line's total is the folder's ($(cat "$tmp/last"))" \
		cmp -n "$(wc -c < "$tmp/wantlast")" "$tmp/last" "$tmp/wantlast"
	check "progress: a rate" grep -Eq ' [0-9]+\.[0-9] MiB/s$' "$tmp/last"
	check "progress: erased at the end" test "$(tail -c 4 "$tmp/tty" | od -An -c | tr -d ' ')" = '\r033[K'
	timeout 60 script -qec "exec $cmd $tmp/progress/1.html > /dev/null" /dev/null < /dev/null > "$tmp/tty"
	check "progress: one page is \"1 page\"" eval 'tr "\r" "\n" < "$tmp/tty" | grep -aq " MiB read, 1 page, "'
	# Taken up again: the inputs kept from before are counted at the
	# start, and none of their bytes is to read.
	run -q --results="$tmp/progress.kept" "$tmp/progress/"[0-4]*.html > /dev/null
	kept=$(keptof "$tmp/progress.kept")
	timeout 60 script -qec "exec $cmd --results=$tmp/progress.kept $tmp/progress > $tmp/out" /dev/null \
		< /dev/null > "$tmp/tty"
	check "progress, --results: the report" cmp "$tmp/out" "$tmp/want"
	left=$(cat $(ls "$tmp/progress"/*.html | grep -v '/[0-4][^/]*$') | wc -c)
	left=$(awk -v n="$left" 'BEGIN { printf "%.1f", n / 1048576 }')
	tr '\r' '\n' < "$tmp/tty" | grep -a "^.\[K$me" | head -1 | cut -c4- > "$tmp/first"
	check "progress, --results: the kept inputs from the first line ($(cat "$tmp/first"))" \
		grep -Eq "^$me[0-9]+ of 600 inputs \($kept kept\), [0-9.]+ of $left MiB read" "$tmp/first"
	timeout 60 script -qec "exec $cmd -q -j 4 $tmp/progress > $tmp/out" /dev/null < /dev/null > "$tmp/tty"
	check "-q: no progress" test $? = 0 -a ! -s "$tmp/tty"
	check "-q: the report" cmp "$tmp/out" "$tmp/want"

	# Interrupted: the line is erased, and the signal ends the run.
	mkfifo "$tmp/fifo2"
	(printf '<a>\n%.0s' {1..5000}; exec sleep 20) > "$tmp/fifo2" &
	f=$!
	timeout 60 script -qc "echo \$\$ > $tmp/pid; exec $cmd < $tmp/fifo2 > /dev/null" /dev/null \
		< /dev/null > "$tmp/tty" &
	i=$!
	sleep 1.5
	kill -TERM "$(cat "$tmp/pid")"
	wait "$i"
	kill "$f"
	check "interrupted: the line was up" grep -aq "$me[0-9.]* MiB read, [0-9]* pages" "$tmp/tty"
	check "interrupted: erased" test "$(tail -c 4 "$tmp/tty" | od -An -c | tr -d ' ')" = '\r033[K'
}
progress

# Interrupted, it stops and leaves nothing behind. The stream stays open:
# a batch has been counted, and more is awaited.
interrupted() {
	local pid writer status
	mkfifo "$tmp/fifo"
	(printf '<a>\n%.0s' {1..5000}; exec sleep 20) > "$tmp/fifo" &
	writer=$!
	"${PROG[@]}" < "$tmp/fifo" > /dev/null 2>&1 &
	pid=$!
	sleep 1
	kill -TERM "$pid"
	wait "$pid"
	status=$?
	kill "$writer"
	sleep 0.5
	[ "$status" = 143 ] && [ -z "$(ls -A "$TMPDIR")" ] ||
		{ echo "  status $status; left: $(ls -A "$TMPDIR")"; return 1; }
}
check "interrupted: nothing left behind" interrupted

fi

# A full disk: TMPDIR is not where anything waits, so a full one changes
# nothing; a full disk for the report is no report, status 1, said.
disk() {
	mkdir -p "$tmp/full"
	mount -t tmpfs -o size=32k tmpfs "$tmp/full" 2> /dev/null ||
		skip "cannot mount a small tmpfs for a full disk (needs root)"
	cat /dev/zero > "$tmp/full/filler" 2> /dev/null
	TMPDIR=$tmp/full run "$site" > "$tmp/out" 2> "$tmp/err"
	check "a full TMPDIR: status 0, nothing said" test $? = 0 -a ! -s "$tmp/err"
	check "a full TMPDIR: counted" cmp "$tmp/out" "$tmp/want"
	run "$site" > "$tmp/full/report" 2> "$tmp/err"
	check "a full disk for the report: status 1" test $? = 1
	check "a full disk for the report: said" grep -qx \
		'tag_counter_site: cannot write the report: No space left on device' "$tmp/err"
	check "a full disk: nothing left behind" test "$(ls -A "$tmp/full")" = "filler
report"
	umount "$tmp/full"
	bigstream "1 GB through a small TMPDIR" 2000
}

# bigstream NAME MIB [ARG...]: a stream of MIB MiB, at most 1 GB, through
# a TMPDIR of 4 MiB: nothing of it waits on disk, nor do the reports of
# its pieces on other machines, which are added up as they come.
bigstream() {
	local name=$1 most=$2 line reps
	shift 2
	mkdir -p "$tmp/full"
	mount -t tmpfs -o size=4m tmpfs "$tmp/full"
	line="<a> $(rep x 9995)"
	reps=$((most * 1048576 / ${#line} < 100000 ? most * 1048576 / ${#line} : 100000))
	yes "$line" | head -c $((reps * (${#line} + 1))) | TMPDIR=$tmp/full LIMIT=300 run "$@" > "$tmp/out" 2> "$tmp/err"
	check "$name: status 0" test $? = 0 -a ! -s "$tmp/err"
	printf 'a found: %d\r\n' $reps > "$tmp/want"
	check "$name: counted" cmp "$tmp/out" "$tmp/want"
	check "$name: nothing left behind" test -z "$(ls -A "$tmp/full")"
	umount "$tmp/full"
}

# machine NAME COMMAND: an sshd for root on a port of the loopback of its own,
# $port_NAME, which runs COMMAND for every login.
machine() {
	local dir=$tmp/ssh/$1 port=$((20000 + RANDOM % 20000))
	mkdir -p "$dir"
	cat > "$dir/config" <<-EOF
		Port $port
		ListenAddress 127.0.0.1
		HostKey $tmp/ssh/host
		AuthorizedKeysFile $key.pub
		PermitRootLogin prohibit-password
		StrictModes no
		UsePAM no
		PasswordAuthentication no
		PidFile $dir/pid
		ForceCommand $2
	EOF
	"$sshd" -D -f "$dir/config" -E "$dir/log" &
	eval "port_$1=$port"
}

# Several machines, each this one through ssh on the loopback, or this one
# directly. Their logins talk on standard error, as a login script may.
remote() {
	local i login ssh
	sshd=$(command -v sshd || echo /usr/sbin/sshd)
	[ -x "$sshd" ] || skip "no sshd (Debian: openssh-server)"
	for i in ssh ssh-keygen parallel unshare; do
		command -v $i > /dev/null || skip "no $i (Debian: openssh-client, parallel, util-linux)"
	done
	[ "$(id -u)" = 0 ] || skip "sshd on the loopback needs root here"
	unshare -m mount -t tmpfs none "$tmp" 2> /dev/null ||
		skip "cannot hide a folder in a mount namespace (needs root)"
	mkdir -p "$tmp/ssh" /run/sshd
	key=$tmp/ssh/key
	ssh-keygen -q -t ed25519 -N '' -f "$tmp/ssh/host" && ssh-keygen -q -t ed25519 -N '' -f "$key" ||
		{ check "ssh keys" false; return; }
	machine a "echo 'a login script talks' >&2; eval \"\$SSH_ORIGINAL_COMMAND\""
	# A machine that, after its first two logins (with --shared, its check
	# and perhaps the list), fails every job part way through: it takes
	# some of the job's input, then drops the line.
	cat > "$tmp/ssh/flaky" <<-EOF
		#!/bin/sh
		n=\$((\$(cat $tmp/ssh/logins 2> /dev/null || echo 0) + 1))
		echo \$n > $tmp/ssh/logins
		[ \$n -le 2 ] && exec sh -c "\$SSH_ORIGINAL_COMMAND"
		head -c 100 > /dev/null
		exit 255
	EOF
	chmod +x "$tmp/ssh/flaky"
	machine b "$tmp/ssh/flaky"
	ssh="ssh -i $key -o BatchMode=yes -o LogLevel=ERROR -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null"
	export PARALLEL_SSH="$ssh -p $port_a"
	for login in "$ssh -p $port_a" "$ssh -p $port_b"; do
		for ((i = 0; i < 50; i++)); do
			$login 127.0.0.1 true 2> /dev/null && break
			sleep 0.1
		done
	done
	: > "$tmp/ssh/logins"

	# The pieces go out, each on a job's standard input.
	"$reference" < "$tmp/joined" > "$tmp/want"
	# Every piece costs ssh logins, which a busy machine makes slow.
	LIMIT=120
	same "two machines, one through ssh" "$tmp/want" -S 1/127.0.0.1,1/: "$site"
	same "one machine through ssh, many pieces at once" "$tmp/want" -j 4 -S 127.0.0.1 "$site"
	# A machine that cannot be reached: no report, never a short one.
	PARALLEL_SSH="ssh -p 1 -o BatchMode=yes -o ConnectTimeout=5" run -S 127.0.0.1 "$site" \
		< /dev/null > "$tmp/out" 2> "$tmp/err"
	check "a machine out of reach: status 1" test $? = 1
	check "a machine out of reach: no report" test ! -s "$tmp/out"
	check "a machine out of reach: said" grep -q 'no machine answers' "$tmp/err"
	check "a machine out of reach: nothing left behind" test -z "$(ls -A "$TMPDIR")"

	# --shared: the machines read the pages, in batches of some 4 kB
	# here, and this one cannot: they are hidden from it. One machine
	# fails its jobs part way through, which the other then counts.
	printf '1/%s 127.0.0.1\n' "$ssh -p $port_a" "$ssh -p $port_b" > "$tmp/ssh/logins.txt"
	hide=(unshare -m sh -c 'mount -t tmpfs none "$0" && exec "$@"' "$site")
	check "the pages are hidden from this machine" test -z "$("${hide[@]}" ls -A "$site")"
	PROG=("${hide[@]}" "${PROG[@]}")
	export TAG_COUNTER_SITE_BATCH=4000
	same "two machines read the files, not this one" "$tmp/want" \
		--shared --sshloginfile "$tmp/ssh/logins.txt" "$site"
	check "a machine failed jobs part way through" test "$(cat "$tmp/ssh/logins")" -gt 3
	# That machine alone: each batch fails on every try, and is named.
	: > "$tmp/ssh/logins"
	run --shared -S "1/$ssh -p $port_b 127.0.0.1" "$site" > "$tmp/out" 2> "$tmp/err"
	check "every machine fails: status 1" test $? = 1
	check "every machine fails: no report" test ! -s "$tmp/out"
	check "every machine fails: each batch named" grep -q \
		"^tag_counter_site: $site/-dash/-.htm and [0-9]* files after it: counted on no machine$" "$tmp/err"
	check "every machine fails: said" grep -q 'not every piece of the text was counted' "$tmp/err"
	# A task's share of the files the machines list, or of those cut here.
	PROG=("${PROG[@]:${#hide[@]}}")
	run --part=2/3 "$site" > "$tmp/share"
	PROG=("${hide[@]}" "${PROG[@]}")
	same "--part, the files read by the machines" "$tmp/share" --part=2/3 \
		--shared --sshloginfile "$tmp/ssh/logins.txt" "$site"
	cd "$site/deep" && same "a relative path, named from / on the machines" "$tmp/want" \
		--shared -S "$PARALLEL_SSH 127.0.0.1" ../../site
	cd - > /dev/null
	# Counted there with --pages: the sum keeps them, and counts past
	# what 32 bits hold add up exactly.
	printf '<a>\n<b>\n<%s<c>>\n<c>' "$long" > "$site/long.html"
	run --shared --pages -S "1/$PARALLEL_SSH 127.0.0.1" "$site/long.html" "$site/no.html" \
		> "$tmp/out" 2> "$tmp/err"
	i=$?
	PROG=("${PROG[@]:${#hide[@]}}")
	check "a long name, a missing page, elsewhere: status 1" test $i = 1
	printf 'a found: 1 in 1 pages\r\nb found: 1 in 1 pages\r\n%s<c found: 1 in 1 pages\r\nc found: 1 in 1 pages\r\n' \
		"$long" > "$tmp/want"
	check "a long name, a missing page, elsewhere: the rest counted" cmp "$tmp/out" "$tmp/want"
	printf 'tag_counter_site: %s: No such file or directory\n' "$site/no.html" > "$tmp/want"
	check "a long name, a missing page, elsewhere: named" cmp "$tmp/err" "$tmp/want"
	TAG_COUNTER_SITE_BATCH=1 run --shared --tsv -S "1/$PARALLEL_SSH 127.0.0.1" \
		"$site/long.html" "$site/long.html" > "$tmp/out" 2> "$tmp/err"
	printf 'name\tcount\na\t2\nb\t2\n%s<c\t2\nc\t2\n' "$long" > "$tmp/want"
	check "two batches elsewhere, summed, as TSV" cmp "$tmp/out" "$tmp/want"
	TAG_COUNTER_SITE_BATCH=1 run --shared --json --pages -S "1/$PARALLEL_SSH 127.0.0.1" \
		"$site/long.html" "$site/long.html" > "$tmp/out" 2> "$tmp/err"
	run --json --pages "$site/long.html" "$site/long.html" > "$tmp/want"
	check "two batches elsewhere, summed, as JSON Lines" cmp "$tmp/out" "$tmp/want"
	unset TAG_COUNTER_SITE_BATCH

	# URLs, with --shared: each machine fetches the files it counts. This
	# one fetches none: the only proxy it has answers nothing.
	if [ -x "$(command -v nginx || echo /usr/sbin/nginx)" ] && command -v wget > /dev/null; then
		. "$(dirname "$0")/nginx.sh"
		nginx_start "server { listen 127.0.0.1:$port; root $site; }"
		(cd "$site" && find . -name '*.html' | sed 's|^\./||' | grep -E '^[a-z0-9/._-]+$' |
			sort | head -12) > "$tmp/urls"
		gzip -c "$tmp/urls" > "$tmp/urls.gz"
		(cd "$site" && tr '\n' '\0' < "$tmp/urls" | xargs -0 "${PROG[@]}") > "$tmp/want"
		: > "$tmp/nginx/access.log"
		local urls=(-i "$tmp/urls.gz" -B "http://127.0.0.1:$port/")
		http_proxy=http://127.0.0.1:1 same "URLs from a list, fetched by the machines" "$tmp/want" \
			--shared --sshloginfile "$tmp/ssh/logins.txt" "${urls[@]}"
		check "URLs: each fetched once, by a job" test "$(grep -c '"tag_counter_site/' \
			"$tmp/nginx/access.log")" = "$(wc -l < "$tmp/urls")" -a \
			"$(grep -vc '"tag_counter_site/' "$tmp/nginx/access.log")" = 0
		http_proxy=http://127.0.0.1:1 same "URLs, a report kept here for each" "$tmp/want" \
			--shared -S "1/$PARALLEL_SSH 127.0.0.1" --results="$tmp/kept" "${urls[@]}"
		check "URLs: a report kept for each" \
			test "$(keptof "$tmp/kept")" = "$(wc -l < "$tmp/urls")"
		: > "$tmp/nginx/access.log"
		same "URLs, all kept: the report from what is kept" "$tmp/want" \
			--shared -S "1/$PARALLEL_SSH 127.0.0.1" --results="$tmp/kept" "${urls[@]}"
		# Each asked whether it changed (HEAD), none fetched.
		check "URLs, all kept: none fetched again" test "$(grep -c '"GET ' "$tmp/nginx/access.log")" = 0
		# One that cannot be had, and one damaged: the rest is reported,
		# each said once, and the one left out is fetched again next time.
		printf '<p>\n' | gzip > "$site/bad.html.gz"
		printf 'junk' >> "$site/bad.html.gz"
		printf '%s\n' nothing.html bad.html.gz | cat "$tmp/urls" - | gzip > "$tmp/urls2.gz"
		(cd "$site" && "${PROG[@]}" $(cat "$tmp/urls") bad.html.gz 2> /dev/null) > "$tmp/want2"
		for i in 1 2; do
			: > "$tmp/nginx/access.log"
			http_proxy=http://127.0.0.1:1 run --shared -S "1/$PARALLEL_SSH 127.0.0.1" \
				--results="$tmp/kept" -i "$tmp/urls2.gz" -B "http://127.0.0.1:$port/" \
				> "$tmp/out" 2> "$tmp/err"
			check "URLs, one missing and one damaged, run $i: status 1" test $? = 1
			check "URLs, one missing and one damaged, run $i: the rest" cmp "$tmp/out" "$tmp/want2"
			check "URLs, one missing and one damaged, run $i: each said once" test \
				"$(grep -c 'nothing.html: 404 Not Found, left out$' "$tmp/err")" = 1 -a \
				"$(grep -c 'bad.html.gz: offset 24: junk between gzip members$' "$tmp/err")" = 1 -a \
				"$(wc -l < "$tmp/err")" = 2
			check "URLs, run $i: only what was not kept is fetched" test \
				"$(wc -l < "$tmp/nginx/access.log")" = $((i == 1 ? 2 : 1))
		done
		nginx_stop
	else
		check "nginx and wget, for URLs elsewhere (Debian: nginx-light, wget)" false
	fi
	run -S 127.0.0.1 http://127.0.0.1:1/x.html > "$tmp/out" 2> "$tmp/err"
	check "URLs without --shared: wrong use" test $? = 2 -a ! -s "$tmp/out"
	printf 'http://127.0.0.1:1/x.html\n' | run -S 127.0.0.1 -i - > "$tmp/out" 2> "$tmp/err"
	check "URLs from a list, without --shared: wrong use" test $? = 2 -a ! -s "$tmp/out"
	run --shared -S 127.0.0.1 -i "$tmp/no-such-list" > "$tmp/out" 2> "$tmp/err"
	check "a list that cannot be read: status 1, no report" test $? = 1 -a ! -s "$tmp/out" -a -s "$tmp/err"
	# A line of a list left out is named, and the run ends 1.
	(cd "$site" && "${PROG[@]}" a.html) > "$tmp/want"
	printf '%s\n\0x\n' "$site/a.html" | run -S 127.0.0.1 -i - > "$tmp/out" 2> "$tmp/err"
	check "a NUL in a list, elsewhere: status 1" test $? = 1
	check "a NUL in a list, elsewhere: the rest counted" cmp "$tmp/out" "$tmp/want"
	check "a NUL in a list, elsewhere: named" grep -q '^tag_counter_site: -: line 2: a NUL in it, left out$' "$tmp/err"
	run --part=2/3 "$site" > "$tmp/share"
	same "--part, the text cut here" "$tmp/share" -S 127.0.0.1 --part=2/3 "$site"
	# A list from a pipe is read once, here.
	(cd "$site" && "${PROG[@]}" a.html deep/p3.html) > "$tmp/want"
	same "a list from a pipe, its pages sent out" "$tmp/want" -S 127.0.0.1 \
		-i <(printf '%s\n' "$site/a.html" "$site/deep/p3.html")

	# Each piece of a stream goes out on a job's standard input, a login
	# each.
	bigstream "125 MiB through a small TMPDIR, to another machine" 125 -S 127.0.0.1
	kill %1 %2
	wait
}
case $mode in
disk)	disk ;;
ssh)	remote ;;
esac
finish
