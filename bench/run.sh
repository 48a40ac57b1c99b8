#!/usr/bin/env bash
# bench/run.sh [BUILD_DIR]: what tag_counter costs, against the work it does
# and against the tools a user would otherwise reach for.
#
# 1. The default build (BUILD_DIR, default build) on a maximum page: 14,999
#    characters, 100 distinct tags, the linear table's worst case, beside
#    true (a bare process start) and cat, in the caller's locale (cat's
#    start-up reads the locale's files, unless it is C). Goal: at most 1.5
#    times true's instructions, and fewer than cat's.
# 2. The pages build (build-pages) on inputs of 64 KiB, 1 MiB and 15 MiB of
#    six kinds: a realistic page, with LF line ends and with CR LF; many
#    distinct names; a full table whose latest entries then repeat; names
#    at the row limit (64 characters); runs of "<". Beside it, cat, the
#    floor (bench/floor.cpp: the input read into a buffer the size of the
#    block and one byte of a fresh row touched for each "<", the least this
#    design can cost), grep -o | sort | uniq -c, hxcount (Debian's
#    html-xml-utils) and a short Python script, each peer first checked to
#    give the same counts where its rules agree with ours. Goals: the page
#    costs at most 3 instructions a byte, LF or CR LF, and CR LF at most
#    1.1 times LF; on no input does our cost per byte pass 4 times the
#    page's of the same size; no peer is cheaper than us, in instructions
#    or in time, on any input; on every 15 MiB input we take at most 1.5
#    times the floor's time, and on the 15 MiB page at most 8 times cat's.
#
# Instructions are counted by callgrind (the whole process, every process
# of a pipeline), which gives the same figure run after run; times are
# hyperfine's medians, as a ratio to cat on the same input, everything
# writing to /dev/null. A peer that takes more than PEER_LIMIT seconds
# (default 60) on one run is shown as such, not measured further, and its
# instructions are counted only where callgrind would take less than 5
# times that ("-" otherwise). Exits 1 when a goal is missed, 2 when a tool
# is missing or a peer disagrees.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
limit=${PEER_LIMIT:-60}
for tool in valgrind hyperfine hxcount python3; do
	command -v $tool >/dev/null ||
		{ echo "bench: $tool is not installed (Debian: valgrind hyperfine html-xml-utils python3)" >&2; exit 2; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
missed=0

# count COMMAND INPUT: the instructions of COMMAND on INPUT; a pipeline runs
# through sh, a plain command by itself.
count() {
	local run=($1)
	[[ $1 == *'|'* ]] && run=(sh -c "$1")
	{ timeout $((limit * 5)) valgrind --tool=callgrind --trace-children=yes \
		--callgrind-out-file=/dev/null "${run[@]}" < "$2" 2>&1 >/dev/null || true; } |
		sed -n 's/.*Collected : //p' | awk '{ n += $1 } END { if (NR) printf "%.0f", n }'
}

# ratio A B: A / B, to two places; "-" when B is 0, as hyperfine's
# median of a run shorter than its own correction for the shell can be.
ratio() {
	awk "BEGIN { if ($2 > 0) printf \"%.2f\", $1 / $2; else printf \"-\" }"
}

cmake -S . -B "$build" >/dev/null
cmake --build "$build" --target tag_counter >/dev/null
prog=$(realpath "$build/tag_counter")
page=$tmp/page.html
{
	for i in $(seq 0 99); do
		printf '<t%d>Lorem ipsum dolor sit amet, consectetur adipiscing elit sed do eiusmod tempor\n' $i
	done
	printf '%*s' 14999 '' | tr ' ' x
} > "$page"
truncate -s 14999 "$page"
"$prog" < "$page" | cmp -s - <(for i in $(seq 0 99); do printf 't%d found: 1\r\n' $i; done) ||
	{ echo "bench: wrong report on the maximum page" >&2; exit 2; }

echo "The default build on a maximum page (14,999 characters, 100 distinct tags):"
printf '  %-12s %12s %8s\n' command instructions "x true"
n_true=$(count true "$page")
for c in "$prog" true cat; do
	n=$(count "$c" "$page")
	printf '  %-12s %12d %8s\n' "$(basename "$c")" "$n" "$(ratio "$n" "$n_true")"
	case $c in
	"$prog") n_prog=$n ;;
	cat) n_cat=$n ;;
	esac
done
if [ $((2 * n_prog)) -le $((3 * n_true)) ] && [ "$n_prog" -lt "$n_cat" ]; then
	echo "  goal met: at most 1.5 times true, less than cat"
else
	echo "  GOAL MISSED: $n_prog instructions; 1.5 times true is $((3 * n_true / 2)), cat $n_cat"
	missed=1
fi
echo

# The peers and their checks read bytes, not characters.
export LC_ALL=C
cmake --preset pages >/dev/null
cmake --build --preset pages --target tag_counter floor >/dev/null
pages=$(realpath build-pages/tag_counter)
floor=$(realpath build-pages/floor)
cat > "$tmp/count.py" <<'EOF'
import collections, re, sys
block = sys.stdin.buffer.read().split(b"\t", 1)[0]
names = collections.Counter(n for n in re.findall(rb"<([^> /\n]*)", block) if n)
sys.stdout.buffer.write(b"".join(b"%s found: %d\r\n" % kv for kv in names.items()))
EOF
peers=(
	"grep -o '<[^> /]*' | sort | uniq -c"
	"hxcount"
	"python3 $tmp/count.py"
)
peer_names=("grep|sort|uniq -c" "hxcount" "python3 script")

# gen KIND BYTES: an input of that kind, of about that size, within the
# pages build's capacities.
gen() {
	awk -v kind="$1" -v size="$2" '
	function put(s) { printf "%s", s; bytes += length(s) }
	BEGIN {
		if (kind == "page") {
			put("<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>Archive</title></head>\n<body>\n")
			for (i = 0; bytes < size; i++)
				put(sprintf("<article id=\"a%d\">\n<h2>Entry %d</h2>\n<p>Broad beans can go in <em>now</em>; wait for May before the squash.<br/>Leeks want a <a href=\"/seed/%d\">seed bed</a> first.</p>\n<blockquote cite=\"/n/%d\">Plot %d is in good heart.</blockquote>\n<allotment-plot-card data-n=\"%d\"></allotment-plot-card>\n<!-- entry %d -->\n</article>\n", i, i, i, i, i % 97, i, i))
			put("</body>\n</html>\n")
		} else if (kind == "distinct") {
			# up to 65,536 names, each once, then over again
			for (i = 0; bytes < size; i++)
				put(sprintf("<n%d>short text %d\n", i % 65536, i))
		} else if (kind == "latest") {
			# as many names as half the input holds, at most the
			# table, then only the latest 16 of them
			for (i = 0; bytes < size / 2 && i < 65536; i++)
				put(sprintf("<n%d>text\n", i))
			for (j = 0; bytes < size; j++)
				put(sprintf("<n%d>more text here\n", i - 16 + j % 16))
		} else if (kind == "long") {
			# 1,000 names of 64 characters, alike in their first 58
			for (i = 0; bytes < size; i++)
				put(sprintf("<%s%06d>text\n", "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", i % 1000))
		} else if (kind == "runs") {
			for (i = 0; bytes < size; i++)
				put(sprintf("<<<<<<<<q%d>some text</q> and a few more words <<<a>\n", i % 50))
		}
	}'
}

# agree KIND INPUT PEER: does the peer give our counts, where its rules are
# ours? hxcount counts elements alone, not comments or declarations, and
# reads "<<" as text.
agree() {
	local kind=$1 input=$2 i=$3
	"$pages" < "$input" | tr -d '\r' | sed 's/ found: / /' | sort > "$tmp/ours"
	case $i in
	0)	sh -c "${peers[0]}" < "$input" | awk '$2 != "<" { print substr($2, 2), $1 }' | sort > "$tmp/theirs" ;;
	1)	[ "$kind" = runs ] && return 0
		grep -v -e '^!' -e '^?' "$tmp/ours" > "$tmp/ours.el"
		mv "$tmp/ours.el" "$tmp/ours"
		hxcount < "$input" | awk -F '\t' '$2 !~ /\// { print $2, $1 + 0 }' | sort > "$tmp/theirs" ;;
	2)	sh -c "${peers[2]}" < "$input" | tr -d '\r' | sed 's/ found: / /' | sort > "$tmp/theirs" ;;
	esac
	cmp -s "$tmp/ours" "$tmp/theirs"
}

# redirect COMMAND INPUT: COMMAND reading INPUT and writing to /dev/null, as
# sh runs it: a pipeline in braces, a plain command without, so that sh
# runs it in its own process rather than in a child of one.
redirect() {
	if [[ $1 == *'|'* ]]; then
		echo "{ $1; } < $2 > /dev/null"
	else
		echo "$1 < $2 > /dev/null"
	fi
}

# median COMMAND INPUT: hyperfine's median time in seconds, or "" when one
# run takes longer than the limit.
median() {
	local start end
	start=$(date +%s.%N)
	timeout "$limit" sh -c "$1" < "$2" > /dev/null 2>&1
	case $? in
	0)	;;
	124)	return 0 ;;
	*)	echo "bench: $1 fails on $2" >&2; exit 2 ;;
	esac
	end=$(date +%s.%N)
	runs=$(awk "BEGIN { t = $end - $start; print (t > 2 ? 3 : t > 0.2 ? 5 : 20) }")
	hyperfine --warmup 1 --runs "$runs" --style none --export-csv "$tmp/t.csv" \
		"$(redirect "$1" "$2")" > /dev/null 2>&1
	awk -F, 'NR == 2 { print $4 }' "$tmp/t.csv"
}

echo "The pages build beside the peers: instructions per byte (callgrind), and"
echo "time as a ratio to cat's on the same input (hyperfine medians), ours also"
echo "to the floor's:"
printf '  %-9s %9s  %-34s %-43s\n' input bytes "instructions per byte" "time / cat"
printf '  %-9s %9s  %8s %8s %8s %8s %8s %8s %8s %8s %8s %7s\n' "" "" ours grep hxcount python \
	ours floor grep hxcount python "cat ms"
for size in 65536 1048576 15728640; do
	for kind in page crlf distinct latest long runs; do
		input=$tmp/$kind.$size
		if [ "$kind" = crlf ]; then
			gen page "$size" | sed 's/$/\r/' > "$input"
		else
			gen "$kind" "$size" > "$input"
		fi
		bytes=$(wc -c < "$input")
		t_ours=$(median "$pages" "$input")
		if [ -z "$t_ours" ]; then
			printf '  %-9s %9d  we take over %d s; nothing more measured\n' "$kind" "$bytes" "$limit"
			echo "  GOAL MISSED: we take over $limit s on $kind ($bytes bytes)"
			missed=1
			rm -f "$input"
			continue
		fi
		for i in 0 1 2; do
			agree "$kind" "$input" "$i" ||
				{ echo "bench: ${peer_names[$i]} disagrees with us on $kind ($bytes bytes)" >&2; exit 2; }
		done
		t_cat=$(median cat "$input")
		t_floor=$(median "$floor" "$input")
		n_ours=$(count "$pages" "$input")
		ipb=$(ratio "$n_ours" "$bytes")
		[ "$kind" = page ] && page_ipb=$ipb n_page=$n_ours
		ipbs=() times=()
		for i in 0 1 2; do
			t=$(median "${peers[$i]}" "$input")
			if [ -z "$t" ]; then
				ipbs+=("-") times+=(">${limit}s")
				continue
			fi
			# Under callgrind a program runs some 50 times slower.
			n=
			awk "BEGIN { exit !($t * 50 < $limit * 5) }" && n=$(count "${peers[$i]}" "$input")
			if [ -z "$n" ]; then
				ipbs+=("-")
			else
				ipbs+=("$(ratio "$n" "$bytes")")
				if [ "$n" -le "$n_ours" ]; then
					echo "  GOAL MISSED: ${peer_names[$i]} takes fewer instructions than us on $kind ($bytes bytes)"
					missed=1
				fi
			fi
			times+=("$(ratio "$t" "$t_cat")")
			if awk "BEGIN { exit !($t <= $t_ours) }"; then
				echo "  GOAL MISSED: ${peer_names[$i]} is faster than us on $kind ($bytes bytes)"
				missed=1
			fi
		done
		printf '  %-9s %9d  %8s %8s %8s %8s %8s %8s %8s %8s %8s %7.1f\n' "$kind" "$bytes" \
			"$ipb" "${ipbs[@]}" "$(ratio "$t_ours" "$t_cat")" "$(ratio "$t_floor" "$t_cat")" \
			"${times[@]}" "$(awk "BEGIN { print $t_cat * 1000 }")"
		case $kind in
		page|crlf)
			if awk "BEGIN { exit !($ipb > 3) }"; then
				echo "  GOAL MISSED: $ipb instructions a byte on $kind, over 3"
				missed=1
			fi ;;
		esac
		if [ "$kind" = crlf ] && [ $((10 * n_ours)) -gt $((11 * n_page)) ]; then
			echo "  GOAL MISSED: CR LF costs $(ratio "$n_ours" "$n_page") times LF, over 1.1"
			missed=1
		fi
		if [ "$size" = 15728640 ] && awk "BEGIN { exit !($t_ours > 1.5 * $t_floor) }"; then
			echo "  GOAL MISSED: $(ratio "$t_ours" "$t_floor") times the floor's time on $kind"
			missed=1
		fi
		if awk "BEGIN { exit !($ipb > 4 * $page_ipb) }"; then
			echo "  GOAL MISSED: $ipb instructions a byte on $kind, over 4 times the page's $page_ipb"
			missed=1
		fi
		if [ "$kind" = page ] && [ "$size" = 15728640 ] &&
		    awk "BEGIN { exit !($t_ours > 8 * $t_cat) }"; then
			echo "  GOAL MISSED: $(ratio "$t_ours" "$t_cat") times cat's time on the 15 MiB page"
			missed=1
		fi
		rm -f "$input"
	done
done
if [ $missed = 0 ]; then
	echo "every goal met"
fi
exit $missed
