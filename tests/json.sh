#!/usr/bin/env bash
# tag_counter_site's reports as JSON Lines (--json), read back with jq: every
# name, whatever its bytes, comes back as it was; and --sum, which adds up
# reports in any of the program's forms, from files or standard input.
#
#	json.sh COMMAND...
# Exits 77, saying why, when this machine lacks jq.
. "$(dirname "$0")/testing.sh"
export LC_ALL=C TMPDIR=$tmp/tmp
mkdir -p "$TMPDIR"

command -v jq > /dev/null || skip "no jq (Debian: jq)"
command -v base64 > /dev/null || skip "no base64 (Debian: coreutils)"

# Names of every kind: plain, UTF-8, bytes that are not UTF-8 (a lone
# byte, a sequence cut short), a quote, a backslash, a control, a brace
# first, a CR within and at the end.
printf '<a>\n<\xc3\xa9t\xc3\xa9>\n<\xff\xfe>\n<q"uote>\n<back\\slash>\n<ctl\001x>\n<{brace>\n<a\rb>\n<c\r>\n<\xe2\x82>\n<a>' \
	> "$tmp/names.html"
printf '<a><p>\n' > "$tmp/two.html"

# decoded FILE: the JSON Lines of FILE as "NAME<TAB>COUNT<TAB>PAGES", each
# name's bytes as jq reads them, or as their base64 decodes.
decoded() {
	local kind value count pages
	jq -r '[if (.name | type) == "string" then "s" else "b" end,
		(if (.name | type) == "string" then .name | @base64 else .name.bytes end),
		.count, (.pages // "-")] | @tsv' "$1" |
	while IFS=$'\t' read -r kind value count pages; do
		printf '%s\t%s\t%s\t%s\n' "$kind" "$(printf '%s' "$value" | base64 -d | od -An -tx1 | tr -d ' \n')" \
			"$count" "$pages"
	done
}
# hexed NAME...: each name's bytes in hex, one a line, for decoded's.
hexed() {
	local n
	for n; do printf '%b' "$n" | od -An -tx1 | tr -d ' \n'; echo; done
}

run --json --pages "$tmp/names.html" > "$tmp/out"
check "--json --pages: status 0" test $? = 0
check "--json: each line an object jq reads" jq -e . "$tmp/out" > /dev/null
check "--json: one line a name" test "$(wc -l < "$tmp/out")" = 10
decoded "$tmp/out" > "$tmp/got"
# Written as a string when UTF-8, else as its bytes.
kinds='s s b s s s s s s b'
check "--json: a name not UTF-8 is {\"bytes\": BASE64}" \
	test "$(cut -f1 "$tmp/got" | tr '\n' ' ')" = "$kinds "
hexed 'a' '\xc3\xa9t\xc3\xa9' '\xff\xfe' 'q"uote' 'back\\slash' 'ctl\001x' '{brace' 'a\rb' 'c\r' \
	'\xe2\x82' > "$tmp/want"
check "--json: every name's bytes, in the report's order" eval 'cut -f2 "$tmp/got" | cmp -s - "$tmp/want"'
check "--json --pages: counts and pages" \
	test "$(cut -f3,4 "$tmp/got" | tr '\t\n' ', ')" = "2,1 1,1 1,1 1,1 1,1 1,1 1,1 1,1 1,1 1,1 "
run --json "$tmp/names.html" > "$tmp/out"
check "--json: no pages unless --pages" test "$(decoded "$tmp/out" | cut -f4 | sort -u)" = -
check "--json: the keys" test "$(jq -c 'keys' "$tmp/out" | sort -u)" = '["count","name"]'
run --json "$tmp/names.html" "$tmp/two.html" | decoded /dev/stdin | cut -f2,3 > "$tmp/got"
check "--json of two pages: names added up in the order first met" \
	test "$(head -1 "$tmp/got")" = "61	3" -a "$(tail -1 "$tmp/got")" = "70	1"
: > "$tmp/empty.html"
run --json "$tmp/empty.html" > "$tmp/out"
check "--json of a page without tags: nothing" test $? = 0 -a ! -s "$tmp/out"

# --sum reads back each form the program writes, from files or standard
# input, mixed; what it gives is the report of all the pages.
for form in "" --tsv --json; do
	run --pages $form "$tmp/names.html" > "$tmp/names$form"
	run --pages $form "$tmp/two.html" > "$tmp/two$form"
done
run --pages "$tmp/names.html" "$tmp/two.html" "$tmp/names.html" > "$tmp/want"
for row in "|--json" "--tsv|--json" "--json|--json" "--json|" "--tsv|" "|--tsv" "--json|--tsv"; do
	a=${row%|*} b=${row#*|}
	same "--sum of the reports $a, $b, $a, files" "$tmp/want" --sum --pages \
		"$tmp/names$a" "$tmp/two$b" "$tmp/names$a"
	stdin=$tmp/two$b same "--sum of the reports $a, $b (standard input), $a" "$tmp/want" --sum --pages \
		"$tmp/names$a" - "$tmp/names$a"
done
cat "$tmp/names--json" "$tmp/two--tsv" "$tmp/names" > "$tmp/all"
stdin=$tmp/all same "--sum of the three forms on standard input, no FILE" "$tmp/want" --sum --pages
run --pages --json "$tmp/names.html" "$tmp/two.html" "$tmp/names.html" > "$tmp/want"
same "--sum --json: the sum as JSON Lines" "$tmp/want" --sum --pages --json \
	"$tmp/names--tsv" "$tmp/two" "$tmp/names--json"
run --pages --tsv "$tmp/names.html" "$tmp/two.html" "$tmp/names.html" > "$tmp/want"
same "--sum --tsv of its own --tsv" "$tmp/want" --sum --pages --tsv \
	"$tmp/names--tsv" "$tmp/two--tsv" "$tmp/names--tsv"
printf 'name\tcount\na\t1\n' > "$tmp/in"
printf '{"name":"a","count":2,"pages":9}\n' > "$tmp/in2"
printf 'a found: 3\r\n' > "$tmp/want"
same "--sum: pages not given are none" "$tmp/want" --sum "$tmp/in" "$tmp/in2"
run --sum --pages "$tmp/in" "$tmp/in2" > "$tmp/out" 2> "$tmp/err"
check "--sum --pages: pages not given are no sum of pages" test $? = 1 -a ! -s "$tmp/out" -a \
	"$(cat "$tmp/err")" = "tag_counter_site: $tmp/in: line 2: no pages in this line, which --pages needs"
# TSV as a spreadsheet saves it, lines ended by CR LF.
printf 'name\tcount\r\na\\r\t1\r\nb\t2\r\n' > "$tmp/in"
printf 'a\r found: 1\r\nb found: 2\r\n' > "$tmp/want"
same "--sum: TSV with CR LF" "$tmp/want" --sum "$tmp/in"
# A JSON object of another layout, as jq may leave it: any order of keys,
# any blanks.
printf ' { "count" : 2 , "name" : { "bytes" : "//4=" } }\n' > "$tmp/in"
printf '\xff\xfe found: 2\r\n' > "$tmp/want"
same "--sum: JSON in another layout" "$tmp/want" --sum "$tmp/in"

# A file that cannot be read, or a line of none of the forms: named, by
# file and line, status 1, and no report.
printf 'a found: 1\r\n' > "$tmp/good"
run --sum "$tmp/good" "$tmp/missing" > "$tmp/out" 2> "$tmp/err"
check "--sum of a file missing: status 1, no report" test $? = 1 -a ! -s "$tmp/out"
check "--sum of a file missing: named" test "$(cat "$tmp/err")" = \
	"tag_counter_site: $tmp/missing: No such file or directory"
for row in '{"name":"a"}' '{"name":"a","count":-1}' '{"name":"a","count":1.5}' '{"name":"a","count":"1"}' \
    '{"name":"a","count":1,"pages":-2}' '{"name":{"bytes":"!!!!"},"count":1}' '{"name":{"bytes":"YQ"},"count":1}' \
    '{"name":{"bytes":"YQ==","x":1},"count":1}' '{"name":"","count":1}' '{"name":"a b","count":1}' \
    '{"name":"a\\nb","count":1}' '{"name":"a","count":1} x' '["a",1]' \
    'a\t1\t2\t3' 'a\\x\t1' '\t1' 'a\t' 'a\t1\t' 'name\tcount\tpages\tmore'; do
	printf "a found: 1\r\n$row\n" > "$tmp/bad"
	run --sum "$tmp/good" "$tmp/bad" > "$tmp/out" 2> "$tmp/err"
	check "--sum of '$row': status 1, no report" test $? = 1 -a ! -s "$tmp/out"
	check "--sum of '$row': said" test "$(cat "$tmp/err")" = \
		"tag_counter_site: $tmp/bad: line 2: not a line of a report"
done

finish
