#!/usr/bin/env bash
# bench/site.sh [PAGES]: tag_counter_site (the pages build) on a generated
# site of PAGES pages (default 10,000, about 100 MB) like real ones: tab
# indentation in most, inline scripts with "<" in them, comments, CR LF in
# some. Beside it, on the same pages: cat, the per-page recipe (parallel -k
# and sum-reports.awk), grep -o | sort | uniq -c, ripgrep on every core with
# an awk tally, a Python script in one process, and hxcount. Each peer that
# counts as we do is first checked to give our counts.
#
# Times are hyperfine's medians (the per-page recipe, which takes tens of
# seconds, is timed once). Goals: ahead of every peer, and within 2.4 times
# cat's time. Exits 1 when a goal is missed, 2 when a tool is missing or a
# peer disagrees.
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-10000}
for tool in hyperfine hxcount python3 rg parallel; do
	command -v $tool >/dev/null ||
		{ echo "bench: $tool is not installed (Debian: hyperfine html-xml-utils python3 ripgrep parallel)" >&2; exit 2; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C

cmake --preset pages >/dev/null
cmake --build --preset pages >/dev/null
site=$(realpath build-pages/tag_counter_site)
prog=$(realpath build-pages/tag_counter)
sum=$(realpath site/sum-reports.awk)

python3 - "$tmp/site" "$n" <<'EOF'
import os, random, sys
root, n = sys.argv[1], int(sys.argv[2])
random.seed(1)
words = "the of and to in is for on that with as by at from this be or are an it".split()
tags = "div span a p li ul td tr img em strong h2 h3 section article nav button input label option".split()
for i in range(n):
    d = "%s/d%02d/s%d" % (root, i % 50, i % 7)
    os.makedirs(d, exist_ok=True)
    ind = "\t" if i % 10 < 6 else "  "
    out = ["<!DOCTYPE html>", '<html lang="en">', "<head>", ind + '<meta charset="utf-8">',
           ind + "<title>Page %d</title>" % i,
           ind + "<script>for (var i = 0; i<n; i++) { if (a<b) x(); }</script>", "</head>", "<body>"]
    size = 0
    while size < 9500:
        t, lvl = random.choice(tags), random.randint(1, 5)
        text = " ".join(random.choice(words) for _ in range(random.randint(3, 12)))
        if random.random() < 0.05:
            out.append(ind * lvl + "<!-- note %d -->" % size)
        out.append(ind * lvl + '<%s class="c%d">%s <em>%s</em></%s>' % (t, size % 9, text, words[size % 20], t))
        size += len(out[-1])
    out += ["</body>", "</html>"]
    eol = "\r\n" if i % 5 == 0 else "\n"
    with open("%s/page%05d.html" % (d, i), "w") as f:
        f.write(eol.join(out) + eol)
EOF
bytes=$(find "$tmp/site" -type f -print0 | du -cb --files0-from=- | tail -1 | cut -f1)

cat > "$tmp/count.py" <<'EOF'
import collections, os, re, sys
names = collections.Counter()
for d, _, files in sorted(os.walk(sys.argv[1])):
    for f in sorted(files):
        with open(os.path.join(d, f), "rb") as page:
            names.update(n for n in re.findall(rb"<([^> /\n\t]*)", page.read().replace(b"\r\n", b"\n")) if n)
sys.stdout.buffer.write(b"".join(b"%s found: %d\r\n" % kv for kv in names.items()))
EOF
all="find $tmp/site -type f -print0 | sort -z | xargs -0 cat"
tally='awk '"'"'{ n[$0]++ } END { for (k in n) print k, n[k] }'"'"
declare -A peers=(
	[cat]="$all"
	[recipe]="find $tmp/site -type f | sort | parallel --will-cite -k '$prog < {}' | awk -f $sum"
	[grep]="$all | grep -o '<[^> /	]*' | sort | uniq -c"
	[ripgrep]="rg -a -o -N --no-filename -g '*.html' '<[^> /\t\r\n]*' $tmp/site | $tally"
	[python]="python3 $tmp/count.py $tmp/site"
	[hxcount]="$all | hxcount"
)
order=(cat recipe grep ripgrep python hxcount)

# Our counts, name and count a line, sorted; the peers' likewise.
"$site" "$tmp/site" | tr -d '\r' | sed 's/ found: / /' | sort > "$tmp/ours"
sh -c "${peers[grep]}" | awk '$2 != "<" { print substr($2, 2), $1 }' | sort > "$tmp/grep"
sh -c "${peers[ripgrep]}" | awk '$1 != "<" { print substr($1, 2), $2 }' | sort > "$tmp/ripgrep"
sh -c "${peers[python]}" | tr -d '\r' | sed 's/ found: / /' | sort > "$tmp/python"
for p in grep ripgrep python; do
	cmp -s "$tmp/ours" "$tmp/$p" || { echo "bench: $p disagrees with us" >&2; exit 2; }
done

# median COMMAND RUNS: hyperfine's median, in seconds. hxcount complains of
# the pages joined, and exits 1, but counts them all the same.
median() {
	printf '%s\n' "$1" > "$tmp/command.sh"
	hyperfine -i --warmup 1 --runs "$2" --style none --export-csv "$tmp/t.csv" \
		"sh $tmp/command.sh > /dev/null 2>&1" > "$tmp/hyperfine.log" 2>&1 ||
		{ cat "$tmp/hyperfine.log" >&2; exit 2; }
	awk -F, 'NR == 2 { print $4 }' "$tmp/t.csv"
}
echo "tag_counter_site on $n generated pages, $bytes bytes; time (hyperfine medians) and ratio to cat:"
t_ours=$(median "$site $tmp/site" 10)
printf '  %-22s %8.3f s %7s\n' tag_counter_site "$t_ours" ""
missed=0
for p in "${order[@]}"; do
	runs=10
	[ "$p" = recipe ] && runs=1
	t=$(median "${peers[$p]}" $runs)
	[ "$p" = cat ] && t_cat=$t
	printf '  %-22s %8.3f s %7.2f\n' "$p" "$t" "$(awk "BEGIN { print $t / $t_cat }")"
	if [ "$p" != cat ] && awk "BEGIN { exit !($t <= $t_ours) }"; then
		echo "  GOAL MISSED: $p is faster than us"
		missed=1
	fi
done
ratio=$(awk "BEGIN { printf \"%.2f\", $t_ours / $t_cat }")
echo "  tag_counter_site: $ratio times cat's time"
if awk "BEGIN { exit !($ratio > 2.4) }"; then
	echo "  GOAL MISSED: more than 2.4 times cat's time"
	missed=1
fi
[ $missed = 0 ] && echo "every goal met"
exit $missed
