# Table-driven tests of the program as a separate process.
#
# Source this with the command under test as arguments, then write rows:
#	testing NAME INPUT STDOUT [STATUS [STDERR]]
# INPUT and STDOUT are printf %b strings (\t \r \n \0 \x1a ...) compared
# byte for byte; STATUS defaults to 0; STDERR is the message standard
# error must hold after "tag_counter: ", or nothing. End with `finish`.
#
# ERR_EOL is the line end expected on standard error (\n; \r\n on Windows);
# PLATFORM names where the command runs, and TABLE the table (the script's
# name unless set), for the summary line.

PROG=("$@")
[ ${#PROG[@]} -gt 0 ] || { echo "usage: $0 command [arg ...]" >&2; exit 2; }
ERR_EOL=${ERR_EOL:-\\n}
pass=0
fail=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# run [ARG ...]: the command under test, stopped if it hangs: after LIMIT
# seconds, 30 unless the table sets more.
run() {
	timeout "${LIMIT:-30}" "${PROG[@]}" "$@"
}

# rep STRING N: STRING written N times (by doubling: N may be millions).
rep() {
	local s=$1 n=$2 out=
	while ((n > 0)); do
		((n & 1)) && out+=$s
		s+=$s
		n=$((n >> 1))
	done
	printf '%s' "$out"
}

show() {
	printf '  %s:\n' "$1"
	od -An -c "$2" | head -20 | sed 's/^/    /'
}

# feed FILE SPLIT COMMAND...: FILE on the command's standard input, written
# in two parts at SPLIT (unless 0), with a pause between them so that a
# read ends there.
feed() {
	local file=$1 split=$2
	shift 2
	if [ "$split" = 0 ]; then
		"$@" < "$file"
	else
		{ head -c "$split" "$file"; sleep 0.4; tail -c +$((split + 1)) "$file"; } | "$@"
	fi
}

# tried NAME COMMAND...: COMMAND with its output in $tmp/out and $tmp/err;
# its status. A run that fails without a word is not tag_counter's doing:
# it names every failure of its own. Under an emulator (EMULATED, set by
# cross.sh) it is the emulator's, which a busy machine has been seen to
# give Wine once in some thousands of runs: that run is tried once more,
# and the log says so.
tried() {
	local name=$1 got
	shift
	"$@" > "$tmp/out" 2> "$tmp/err"
	got=$?
	if [ -n "${EMULATED:-}" ] && [ "$got" != 0 ] && [ ! -s "$tmp/out" ] && [ ! -s "$tmp/err" ]; then
		echo "again: $name (status $got, not a word)"
		"$@" > "$tmp/out" 2> "$tmp/err"
		got=$?
	fi
	return "$got"
}

testing() {
	local name=$1 status=${4:-0} got
	printf '%b' "$2" > "$tmp/in"
	printf '%b' "$3" > "$tmp/want"
	if [ -n "${5:-}" ]; then
		printf 'tag_counter: %s%b' "$5" "$ERR_EOL" > "$tmp/wanterr"
	else
		: > "$tmp/wanterr"
	fi
	tried "$name" feed "$tmp/in" 0 run
	got=$?
	if [ "$got" = "$status" ] && cmp -s "$tmp/out" "$tmp/want" &&
	    cmp -s "$tmp/err" "$tmp/wanterr"; then
		pass=$((pass + 1))
		return
	fi
	fail=$((fail + 1))
	printf 'FAIL: %s (status %s, expected %s)\n' "$name" "$got" "$status"
	cmp -s "$tmp/out" "$tmp/want" ||
		{ show "standard output" "$tmp/out"; show "expected" "$tmp/want"; }
	cmp -s "$tmp/err" "$tmp/wanterr" ||
		{ show "standard error" "$tmp/err"; show "expected" "$tmp/wanterr"; }
}

# joined FILE...: the files as tag_counter_site reads them, one text: tab,
# NUL and Ctrl-Z as spaces, a line feed after a page that lacks one.
joined() {
	local f
	for f; do
		tr '\t\0\032' '   ' < "$f"
		[ -s "$f" ] && [ "$(tail -c 1 "$f" | od -An -c | tr -d ' ')" != '\n' ] && echo
	done
	return 0
}

# skip WHY: this machine lacks what the test needs (a probe of its own
# found so, never the command under test): said, and exit 77, which ctest
# counts as skipped.
skip() {
	echo "skipped: $1"
	exit 77
}

# check NAME COMMAND...: a test of its own, which passes when COMMAND does.
check() {
	local name=$1
	shift
	if "$@"; then
		pass=$((pass + 1))
	else
		fail=$((fail + 1))
		printf 'FAIL: %s\n' "$name"
	fi
}

# same NAME WANT-FILE [ARG...]: the command on ARGs, with $stdin (if set) on
# its standard input, reports WANT-FILE, with status 0 and nothing on
# standard error, and leaves nothing in TMPDIR.
same() {
	local name=$1 want=$2 got
	shift 2
	run "$@" < "${stdin:-/dev/null}" > "$tmp/out" 2> "$tmp/err"
	got=$?
	check "$name" test "$got" = 0 -a ! -s "$tmp/err"
	check "$name: the report" cmp "$tmp/out" "$want"
	check "$name: nothing left behind" test -z "$(ls -A "$TMPDIR")"
	[ -s "$tmp/err" ] && head -5 "$tmp/err"
}

finish() {
	printf '%s on %s (%s): %d passed, %d failed\n' "${TABLE:-$(basename "$0" .sh)}" \
	    "${PLATFORM:-this machine}" "$(basename "${PROG[-1]}")" "$pass" "$fail"
	[ "$fail" -eq 0 ]
}

# keptof DIR: how many reports the journals of DIR, a --results folder,
# hold (an entry torn at the end of one is counted too).
keptof() {
	cat "$1"/journal.* 2> /dev/null | grep -ac '^tag_counter_site entry r '
}
