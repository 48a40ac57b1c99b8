#!/usr/bin/env bash
# tag_counter_site on crawls and pages damaged as files are: cut at many
# offsets (each side of record and member boundaries, and a spread of
# others), and one byte changed at a spread of offsets, in every container
# it reads: plain WARC, a gzip member or a zstd frame a record, one gzip
# member or one zstd frame for all, ARC plain and a gzip member a record,
# and plain pages in gzip and zstd. Each run must be exact with status 0,
# or name its fault with status 1 and count exactly the records it still
# holds whole: never status 0 with a report that differs.
#
# The reference is warcio: on the damaged file where it reads it (a byte
# changed in a plain WARC), else on the records the file still holds whole
# (what the decompressor gives of it, up to a cut; every record but the
# damaged member's). Pages: REFERENCE on the text that decompresses.
#
#	damage.sh WARCIO_DIR REFERENCE COMMAND...
# Exits 77, saying why, when this machine lacks a tool the test needs.
warcio=$1 reference=$2
shift 2
. "$(dirname "$0")/testing.sh"
export LC_ALL=C TMPDIR=$tmp/tmp
mkdir -p "$TMPDIR"

[ -x "$(command -v nginx || echo /usr/sbin/nginx)" ] || skip "no nginx (Debian: nginx-light)"
for tool in wget node zstd gzip; do
	command -v $tool > /dev/null || skip "no $tool (Debian: wget, nodejs, zstd, gzip)"
done
[ -d "$warcio/node_modules/warcio" ] || skip "warcio is not installed (npm ci --prefix $warcio)"

# A small site: pages of tags and text, a script, an image.
www=$tmp/www
mkdir -p "$www/d"
awk -v dir="$www/d" 'BEGIN {
	split("div span a p li ul td em strong h2 nav", tags)
	for (i = 0; i < 12; i++) {
		f = sprintf("%s/p%d.html", dir, i)
		printf "<!DOCTYPE html>\n<html><head><title>%d</title>\n<script src=\"/s.js\"></script>\n", i > f
		for (j = 0; j < 10 + i * 5; j++)
			printf "<%s class=\"c%d\">w%d\t<i%d>x</i%d></%s>\n", tags[1 + (i + j) % 11], j, j, j % 9, j % 9, tags[1 + (i + j) % 11] > f
		printf "<img src=\"/l.png\"><a href=\"/d/p%d.html\">n</a></html>\n", (i + 1) % 12 > f
	}
}'
printf '<html><a href="/d/p0.html">d</a></html>\n' > "$www/index.html"
printf 'if (a<b) { x("<p>"); }\n' > "$www/s.js"
head -c 3000 /dev/urandom > "$www/l.png"

. "$(dirname "$0")/nginx.sh"
trap 'nginx_stop; rm -rf "$tmp"' EXIT
nginx_start "server { listen 127.0.0.1:$port; root $www; }
	server {
		listen 127.0.0.1:$((port + 1)); root $www;
		gzip on; gzip_min_length 1; gzip_types text/css application/javascript;
	}"
# Two crawls: pages as they are; gzip and chunked, as most servers send.
for c in "plain $port" "gzip $((port + 1)) --compression=gzip"; do
	set -- $c
	(cd "$tmp" && wget -q -r -l inf -p -e robots=off -P "$tmp/$1.files" --no-warc-compression \
		--warc-file="$1" "${@:3}" "http://127.0.0.1:$2/")
	check "wget crawls the site ($1)" test -s "$tmp/$1.warc"
done
nginx_stop

# split WARC DIR: its records, a file each (DIR/w0000...), and each
# response as an ARC record (DIR/a0000..., of the same number; a0000 is
# the filedesc record, before the first).
split() {
	node -e '
	const fs = require("fs"), [b, dir] = [fs.readFileSync(process.argv[1]), process.argv[2]];
	const put = (name, s) => fs.writeFileSync(dir + "/" + name, s);
	const desc = "1 0 tag_counter\nURL IP-address Archive-date Content-type Archive-length\n\n";
	put("filedesc", "filedesc://crawl.arc 127.0.0.1 20240301120000 text/plain " + desc.length +
		"\n" + desc + "\n");
	for (let at = 0, i = 0; at < b.length; i++) {
		const h = b.indexOf("\r\n\r\n", at) + 4, head = b.slice(at, h).toString("latin1");
		const n = Number(/\r\ncontent-length: *(\d+)/i.exec(head)[1]), block = b.slice(h, h + n);
		const name = String(i).padStart(4, "0");
		put("w" + name, b.slice(at, h + n + 4));
		at = h + n + 4;
		if (!/\r\nWARC-Type: response\r/i.test(head))
			continue;
		const url = /\r\nWARC-Target-URI: *<?([^>\r]*)/i.exec(head)[1];
		const e = block.indexOf("\r\n\r\n");
		const t = /\r\ncontent-type: *([^;\r\n]*)/i.exec(block.slice(0, e).toString("latin1"));
		put("a" + name, Buffer.concat([Buffer.from(url + " 127.0.0.1 20240301120000 " +
			(t ? t[1].trim() : "no-type") + " " + block.length + "\n", "latin1"), block, Buffer.from("\n")]));
	}' "$@"
}

# The model: the report of warcio on the WARC records named (w0000 ...),
# kept by their list.
declare -A known
model() {
	local key="_$*" r
	if [ -z "${known[$key]+set}" ]; then
		known[$key]=$tmp/model.${#known[@]}
		for r; do cat "$dir/$r"; done > "$tmp/m.warc"
		node "$warcio/count.mjs" "$tmp/m.warc" > "${known[$key]}"
	fi
	cat "${known[$key]}"
}

# A container: its file, and its units (the records, members or frames
# that it holds one after another): where each ends in the file, and in
# the text it decompresses to, and which WARC records it holds.
# build KIND: $tmp/f, and the arrays fend (in the file), tend (in the
# text) and holds (records, by their WARC names) of its units.
build() {
	local kind=$1 r u n=0 f=0 t=0
	fend=() tend=() holds=()
	: > "$tmp/f"
	case $kind in
	arc*) units=(filedesc $(cd "$dir" && ls a*)) ;;
	*) units=($(cd "$dir" && ls w*)) ;;
	esac
	for u in "${units[@]}"; do
		case $kind in
		warc|arc|gzip|zstd) cat "$dir/$u" >> "$tmp/f" ;;
		members|arc.gz) gzip -n -c "$dir/$u" >> "$tmp/f" ;;
		frames) zstd -q -c "$dir/$u" >> "$tmp/f" ;;
		esac
		t=$((t + $(wc -c < "$dir/$u")))
		tend+=($t)
		fend+=($(wc -c < "$tmp/f"))
		case $u in filedesc) holds+=("") ;; a*) holds+=("w${u#a}") ;; *) holds+=("$u") ;; esac
	done
	case $kind in
	gzip) gzip -n -c "$tmp/f" > "$tmp/g" && mv "$tmp/g" "$tmp/f" ;;
	zstd) zstd -q -c "$tmp/f" > "$tmp/g" && mv "$tmp/g" "$tmp/f" ;;
	esac
	[ "$kind" = gzip ] || [ "$kind" = zstd ] && { fend=(); for u in "${tend[@]}"; do fend+=($(wc -c < "$tmp/f")); done; }
	return 0
}

# text FILE: what the container's decompressor gives of it, in $tmp/t;
# its status.
text() {
	case $kind in
	warc|arc) cat "$1" > "$tmp/t" ;;
	frames|zstd) zstd -q -dc "$1" > "$tmp/t" 2> /dev/null ;;
	# A member a record: what gzip holds back of a member cut short is
	# never a whole record.
	members|arc.gz) gzip -dc "$1" > "$tmp/t" 2> /dev/null ;;
	*) node -e '
		const fs = require("fs"), z = require("zlib");
		try {
			fs.writeFileSync(process.argv[2], z.gunzipSync(fs.readFileSync(process.argv[1])));
		} catch (e) {
			// What zlib gives up to the fault, as zcat would.
			try {
				fs.writeFileSync(process.argv[2], z.gunzipSync(fs.readFileSync(process.argv[1]),
					{ finishFlush: z.constants.Z_SYNC_FLUSH }));
			} catch (e) {
				fs.writeFileSync(process.argv[2], "");
			}
			process.exit(1);
		}' "$1" "$tmp/t" ;;
	esac
}

# judge NAME FILE WANT-STATUS: the command on FILE, and on FILE through a
# pipe, exits WANT-STATUS and reports $tmp/want; a fault is named.
judge() {
	local name=$1 file=$2 want=$3 got how
	for how in file pipe; do
		if [ $how = file ]; then
			run "$file" > "$tmp/out" 2> "$tmp/err"
		else
			cat "$file" | run > "$tmp/out" 2> "$tmp/err"
		fi
		got=$?
		if [ "$got" = "$want" ] && cmp -s "$tmp/out" "$tmp/want" &&
		    { [ "$got" = 0 ] || grep -q "^tag_counter_site: [^:]*: " "$tmp/err"; }; then
			pass=$((pass + 1))
			continue
		fi
		fail=$((fail + 1))
		printf 'FAIL: %s, %s (status %s, expected %s)\n' "$name" $how "$got" "$want"
		head -3 "$tmp/err"
		diff "$tmp/out" "$tmp/want" | head -6
	done
}

# whole P: the records whole in the first P bytes of the text (an ARC
# record also without its last line feed), as model() takes them.
whole() {
	local i p=$1 list=()
	for i in "${!tend[@]}"; do
		[ "${tend[i]}" -le "$p" ] || { [[ $kind = arc* ]] && [ $((tend[i] - 1)) -le "$p" ]; } || break
		[ -n "${holds[i]}" ] && list+=("${holds[i]}")
	done
	echo "${list[@]}"
}

# A boundary of the text: 0, or where a unit ends (an ARC record, also
# before its last line feed).
boundary() {
	local e
	[ "$1" = 0 ] && return 0
	for e in "${tend[@]}"; do
		[ "$e" = "$1" ] || { [[ $kind = arc* ]] && [ $((e - 1)) = "$1" ]; } && return 0
	done
	return 1
}

# cuts: each side of the ends of some units, and a spread.
cuts() {
	local size=$1 n=${#fend[@]} i e
	for i in 0 1 $((n / 2)) $((n - 2)); do
		e=${fend[i]}
		echo $((e - 1)) $e $((e + 1))
	done
	for ((i = 1; i < 16; i++)); do echo $((size * i / 16)); done
	echo $least $((size - 1))
}

sweep() {
	local crawl=$1 kind=$2 size c o all unit i status
	build "$kind"
	size=$(wc -c < "$tmp/f")
	# Shorter than its magic number (a version line; "filedesc://"), a
	# file cannot be told from text.
	least=4
	[ "$kind" = warc ] || [ "$kind" = arc ] && least=11
	all=$(whole $((1 << 40)))
	cp "$tmp/f" "$tmp/full"
	model $all > "$tmp/want"
	judge "$crawl $kind: whole" "$tmp/full" 0
	for c in $(cuts "$size" | tr ' ' '\n' | sort -n -u); do
		[ "$c" -ge "$least" ] && [ "$c" -lt "$size" ] || continue
		head -c "$c" "$tmp/full" > "$tmp/cut"
		text "$tmp/cut"
		status=$?
		model $(whole $(wc -c < "$tmp/t")) > "$tmp/want"
		[ "$status" = 0 ] && boundary "$(wc -c < "$tmp/t")" && status=0 || status=1
		judge "$crawl $kind: cut at $c" "$tmp/cut" $status
	done
	for ((i = 1; i < 14; i++)); do
		o=$((size * i / 14 + i))
		[ "$o" -lt "$size" ] || continue
		[ "$kind" = arc ] && continue	# no check holds a plain ARC record
		cp "$tmp/full" "$tmp/byte"
		printf "\\x$(printf %02x $((($(od -An -tu1 -j "$o" -N1 "$tmp/full") ^ 0x5a))))" |
			dd of="$tmp/byte" bs=1 seek="$o" conv=notrunc 2> /dev/null
		if [ "$kind" = warc ]; then
			# No check holds a plain record either: warcio's reading
			# of it is the reference, unless the record is left out.
			node "$warcio/count.mjs" "$tmp/byte" > "$tmp/want" 2> /dev/null
			run "$tmp/byte" > "$tmp/out" 2> /dev/null
			status=$?
			if [ "$status" = 1 ]; then
				for unit in "${!fend[@]}"; do [ "${fend[unit]}" -gt "$o" ] && break; done
				model $(echo "$all" | tr ' ' '\n' | grep -v -x "${holds[unit]}") > "$tmp/want"
			fi
			judge "$crawl $kind: byte $o changed" "$tmp/byte" $status
			continue
		fi
		text "$tmp/byte"
		if [ $? = 0 ] && text "$tmp/full" && cp "$tmp/t" "$tmp/t0" && text "$tmp/byte" &&
		    cmp -s "$tmp/t" "$tmp/t0"; then
			model $all > "$tmp/want"
			judge "$crawl $kind: byte $o changed, the text the same" "$tmp/byte" 0
			continue
		fi
		# Every record but those of the damaged unit.
		for unit in "${!fend[@]}"; do [ "${fend[unit]}" -gt "$o" ] && break; done
		if [ "$kind" = gzip ] || [ "$kind" = zstd ]; then
			: > "$tmp/want"
		else
			model $(echo "$all" | tr ' ' '\n' | grep -v -x "${holds[unit]:-none}") > "$tmp/want"
		fi
		judge "$crawl $kind: byte $o changed" "$tmp/byte" 1
	done
}

for crawl in plain gzip; do
	dir=$tmp/$crawl.records
	mkdir -p "$dir"
	split "$tmp/$crawl.warc" "$dir"
	check "$crawl: the crawl has its pages" test "$(ls "$dir"/a* | wc -l)" -gt 12
	known=()
	for kind in warc members gzip frames zstd arc arc.gz; do
		sweep $crawl $kind
	done
done

# In a folder, a crawl cut short among whole ones: the whole ones and the
# cut one's whole records counted, the cut named by its file.
dir=$tmp/plain.records
mkdir -p "$tmp/folder"
build members
cp "$tmp/f" "$tmp/folder/a.warc.gz"
head -c "${fend[3]}" "$tmp/f" > "$tmp/folder/b.warc.gz"
head -c 5 "$tmp/f" >> "$tmp/folder/b.warc.gz"
cp "$tmp/f" "$tmp/folder/c.warc.gz"
{ cat "$dir"/w*; cat "$dir"/w000[0-3]; cat "$dir"/w*; } > "$tmp/m.warc"
node "$warcio/count.mjs" "$tmp/m.warc" > "$tmp/want"
run "$tmp/folder" > "$tmp/out" 2> "$tmp/err"
check "a folder, a crawl in it cut: status 1" test $? = 1
check "a folder, a crawl in it cut: every whole record counted" cmp "$tmp/out" "$tmp/want"
check "a folder, a crawl in it cut: named" grep -q -x \
	"tag_counter_site: $tmp/folder/b.warc.gz: offset ${fend[3]}: the file ends inside this gzip member" "$tmp/err"

# Plain pages, one gzip member or zstd frame: a cut counts the text that
# decompresses, and names the cut; a byte changed counts nothing of the
# member, and names it.
cat "$www"/d/*.html > "$tmp/pages"
for kind in gzip zstd; do
	[ $kind = gzip ] && gzip -n -c "$tmp/pages" > "$tmp/full" || zstd -q -c "$tmp/pages" > "$tmp/full"
	size=$(wc -c < "$tmp/full")
	for ((i = 1; i < 20; i++)); do
		c=$((size * i / 20 + i))
		head -c $c "$tmp/full" > "$tmp/cut"
		text "$tmp/cut"
		joined "$tmp/t" | "$reference" > "$tmp/want"
		judge "pages, $kind: cut at $c" "$tmp/cut" 1
		cp "$tmp/full" "$tmp/byte"
		printf '\xff' | dd of="$tmp/byte" bs=1 seek=$((c + 20)) conv=notrunc 2> /dev/null
		: > "$tmp/want"
		cmp -s "$tmp/byte" "$tmp/full" || judge "pages, $kind: byte $((c + 20)) changed" "$tmp/byte" 1
	done
done
finish
