#!/usr/bin/env bash
# bench/site.sh [PAGES]: tag_counter_site (the pages build) on a generated
# site of PAGES pages (default 10,000, about 100 MB) like real ones: tab
# indentation in most, inline scripts with "<" in them, comments, CR LF in
# some. Beside it, on the same pages: cat, the per-page recipe (parallel -k
# and tag_counter_site --sum), grep -o | sort | uniq -c, ripgrep on every
# core with an awk tally, a Python script in one process, and hxcount. Each
# peer that counts as we do is first checked to give our counts.
#
# Times are hyperfine's medians, in one call, with each command's CPU time
# and peak memory (the per-page recipe, which takes tens of seconds, is
# timed once, apart). Goals: ahead of every peer, within 1.1 times cat's
# time, and --pages within 1.1 times the plain report. Exits 1 when a goal
# is missed, 2 when a tool is missing or a peer disagrees.
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-10000}
for tool in hyperfine hxcount python3 rg parallel /usr/bin/time; do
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
	[recipe]="find $tmp/site -type f | sort | parallel --will-cite -k '$prog < {}' | $site --sum"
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

. bench/compare.sh
echo "tag_counter_site on $n generated pages, $bytes bytes; time (hyperfine medians), CPU, memory:"
header
# hxcount complains of the pages joined, and exits 1, but counts them all
# the same.
args=("tag_counter_site=$site $tmp/site" "tag_counter_site --pages=$site --pages $tmp/site")
for p in "${order[@]}"; do
	[ "$p" = recipe ] || args+=("$p=${peers[$p]}")
done
compare 10 "${args[@]}"
compare 1 "recipe=${peers[recipe]}"
echo "Goals:"
for p in "${order[@]}"; do
	[ "$p" = cat ] || goal "ahead of $p ($(ratio "${t[$p]}" "${t[tag_counter_site]}") times our time)" \
		"${t[tag_counter_site]} < ${t[$p]}"
done
goal "at most 1.1 times cat ($(ratio "${t[tag_counter_site]}" "${t[cat]}"))" \
	"${t[tag_counter_site]} <= 1.1 * ${t[cat]}"
goal "--pages at most 1.1 times the plain report ($(ratio "${t[tag_counter_site --pages]}" "${t[tag_counter_site]}"))" \
	"${t[tag_counter_site --pages]} <= 1.1 * ${t[tag_counter_site]}"
[ $missed = 0 ] && echo "every goal met"
exit $missed
