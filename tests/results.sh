#!/usr/bin/env bash
# --results on many small inputs. A run killed with SIGKILL at many
# moments (blocked on an input that is a FIFO, and while it counts) is
# taken up again, killed again, and at last ends with the exact report,
# having read only the inputs that were not kept. Two shares (--part) of
# the same list, run at once into one folder, then a gathering run: exact,
# and nothing read again. --sum of the folder adds up what it keeps.
# Which report of an input is the newest goes by when it was written, not
# by the journal's name; --sum adds up many folders; a report kept before
# a long input is on the disk a second later, not at the end.
#
#	results.sh COMMAND...
. "$(dirname "$0")/testing.sh"
export LC_ALL=C TMPDIR=$tmp/tmp
mkdir -p "$TMPDIR"
LIMIT=120
for tool in mkfifo timeout; do
	command -v $tool > /dev/null || skip "no $tool (Debian: coreutils)"
done
command -v strace > /dev/null || skip "no strace (Debian: strace)"
strace -f -o /dev/null true 2> /dev/null || skip "strace cannot trace here (ptrace not allowed)"

# stat NAME: the column NAME of the --stats file's line.
stat() {
	awk -F '\t' -v k="$1" 'NR == 1 { for (i = 1; i <= NF; i++) c[$i] = i } NR == 2 { print $c[k] }' \
	    "$tmp/stats"
}

# The inputs: N pages of the same size, listed; at each position of
# $fifos, a FIFO, where a run waits until it is killed.
N=20000
fifos="150 6000 13000"
mkdir "$tmp/in"
for ((i = 0; i < N; i++)); do
	printf '<p%02d><a>x</a>\n' $((i % 97)) > "$tmp/in/$i.html"
	echo "$tmp/in/$i.html"
done > "$tmp/list"
S=$(wc -c < "$tmp/in/0.html")
for k in $fifos; do
	mv "$tmp/in/$k.html" "$tmp/in/$k.page"
	mkfifo "$tmp/in/$k.html"
done

# Each row: how the run is stopped: "fifo K", killed once every input
# before the K-th is kept and it waits on the K-th; "after T", killed
# after T seconds, wherever it is.
D=$tmp/kept
kills=0 timed=0
for moment in "fifo 150" "after 0.05" "fifo 6000" "after 0.3" "after 0.02" "fifo 13000" "after 0.2"; do
	# Not under timeout(1): the kill is the run's own. It is killed
	# below, whatever happens.
	"${PROG[@]}" -j 2 --results="$D" -i "$tmp/list" > /dev/null 2> "$tmp/err" &
	pid=$!
	if [ "${moment% *}" = fifo ]; then
		k=${moment#* }
		for ((i = 0; i < 600; i++)); do
			[ "$(keptof "$D")" -ge "$k" ] && break
			sleep 0.05
		done
		sleep 0.2
	else
		sleep "${moment#* }"
	fi
	kill -KILL $pid 2> /dev/null
	wait $pid 2> /dev/null
	kills=$((kills + 1))
	if [ "${moment% *}" = fifo ]; then
		# (An entry torn by a kill while it counted is there too.)
		got=$(keptof "$D")
		check "killed waiting on input $k: every input before it kept, none after ($got)" \
			test "$got" -ge "$k" -a "$got" -le $((k + timed))
		rm "$tmp/in/$k.html"
		mv "$tmp/in/$k.page" "$tmp/in/$k.html"
	else
		timed=$((timed + 1))
	fi
done
check "killed: a journal a run that kept, nothing else" \
	test "$(ls "$D" | grep -vc '^journal\.')" = 1 -a "$(ls "$D" | grep -c '^journal\.')" -le $kills
run -j 2 -i "$tmp/list" > "$tmp/want"
kept=$(keptof "$D")
same "killed $kills times, run to the end" "$tmp/want" -j 2 --stats="$tmp/stats" --results="$D" -i "$tmp/list"
# An entry torn by a kill is counted again; none was lost otherwise.
check "killed, run to the end: what was kept not read again ($(stat kept) of $kept kept)" \
	test "$(stat kept)" -le "$kept" -a "$(stat kept)" -ge $((kept - kills)) \
	    -a "$(stat counted)" = $((N - $(stat kept))) -a "$(stat bytes_read)" = $(($(stat counted) * S))
same "killed, all kept: --sum of the folder" "$tmp/want" --sum "$D"
same "killed, all kept: run again" "$tmp/want" --stats="$tmp/stats" --results="$D" -i "$tmp/list"
check "killed, all kept: nothing read" test "$(stat kept)" = $N -a "$(stat bytes_read)" = 0

# Two shares at once, into one folder, then the gathering run.
D=$tmp/shared
sort "$tmp/want" > "$tmp/want.sorted"
for k in 1 2; do
	run -j 2 --part=$k/2 --results="$D" -i "$tmp/list" > "$tmp/part$k" 2> "$tmp/err$k" &
	pids[k]=$!
done
for k in 1 2; do
	wait ${pids[k]}
	check "--part=$k/2, at once with the other" test $? = 0 -a ! -s "$tmp/err$k"
done
check "--part, two at once: a journal each" test "$(ls "$D" | grep -c '^journal\.')" = 2
run --sum "$tmp/part1" "$tmp/part2" | sort > "$tmp/out"
check "--part, two at once: the shares add up to the whole" cmp "$tmp/out" "$tmp/want.sorted"
same "--part, gathered" "$tmp/want" -j 2 --stats="$tmp/stats" --results="$D" -i "$tmp/list"
check "--part, gathered: nothing read again" test "$(stat kept)" = $N -a "$(stat bytes_read)" = 0
run --sum "$D" | sort > "$tmp/out"
check "--part: --sum of the folder" cmp "$tmp/out" "$tmp/want.sorted"
# Many journals, more than a run holds open (a job array of many tasks),
# with few descriptors to spare: every one is read.
D=$tmp/many
for ((i = 0; i < 300; i++)); do
	run --results="$D" "$tmp/in/$i.html" > /dev/null
done
run "$tmp/in/"{0..299}.html > "$tmp/want"
whole=("${PROG[@]}")
PROG=(bash -c 'ulimit -n 64 && exec "$@"' limited "${whole[@]}")
same "300 journals, 64 descriptors" "$tmp/want" --stats="$tmp/stats" --results="$D" "$tmp/in/"{0..299}.html
PROG=("${whole[@]}")
check "300 journals, 64 descriptors: nothing read again" test "$(stat kept)" = 300 -a "$(stat bytes_read)" = 0
# A folder that keeps nothing is not taken for one that keeps nothing yet.
run --sum "$tmp/in" > "$tmp/out" 2> "$tmp/err"
check "--sum of a folder that is not --results: named, no total" \
	test $? = 1 -a ! -s "$tmp/out" -a "$(cat "$tmp/err")" = "tag_counter_site: $tmp/in: not a folder of --results"

# waitkept DIR N: until DIR's journals hold N reports (or some seconds).
waitkept() {
	for ((i = 0; i < 200; i++)); do
		[ "$(keptof "$1")" -ge "$2" ] && return
		sleep 0.05
	done
}

# A run that named its journal first, then waited on a FIFO while another
# run kept X, keeps X as it is now: that report, written last, is the one
# --sum adds up, though the other run's journal is named later.
mkdir "$tmp/w"
W=$tmp/w D=$tmp/newest
printf '<y><y>\n' > "$W/y.html"
printf '<v1>\n' > "$W/x.html"
printf '<f><f><f>\n' > "$W/f.page"
mkfifo "$W/f.html"
timeout $LIMIT "${PROG[@]}" -j 1 --results="$D" "$W/y.html" "$W/f.html" "$W/x.html" > "$tmp/a" &
pid=$!
waitkept "$D" 1
run --results="$D" "$W/x.html" > /dev/null
sleep 0.1
printf '<v2><v2>\n' > "$W/x.html"
cat "$W/f.page" > "$W/f.html"
wait $pid
check "kept while another run kept the same input: ends well" test $? = 0
run "$W/y.html" "$W/f.page" "$W/x.html" > "$tmp/want"
check "kept while another run kept the same input: its own report" cmp "$tmp/a" "$tmp/want"
same "kept while another run kept the same input: --sum takes the report written last" \
	"$tmp/want" --sum "$D"
run "$W/x.html" > "$tmp/want.x"
same "kept while another run kept the same input: a run takes it" "$tmp/want.x" --results="$D" "$W/x.html"
# Journals of the former form, whose entries do not say when they were
# written: read, in the order of their names.
cp -r "$D" "$tmp/former"
for j in "$tmp/former"/journal.*; do
	sed -i 's/^\(tag_counter_site entry [rf] [0-9]* [0-9a-f]*\) [0-9]*\.[0-9]*$/\1/' "$j"
done
check "journals of the former form: no entry says when" \
	test "$(cat "$tmp/former"/journal.* | grep -ac '^tag_counter_site entry r [0-9]* [0-9a-f]*$')" = 4
run "$W/y.html" "$W/x.html" > "$tmp/want"
same "journals of the former form: a run takes what they keep" "$tmp/want" --stats="$tmp/stats" \
	--results="$tmp/former" "$W/y.html" "$W/x.html"
check "journals of the former form: nothing read" test "$(stat kept)" = 2 -a "$(stat bytes_read)" = 0

# A report kept, then a long wait on a FIFO: synced while the run waits.
# (LeakSanitizer cannot work under a tracer: the rest of AddressSanitizer does.)
E=$tmp/synced
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 timeout $LIMIT strace -f -o "$tmp/strace" -e trace=fdatasync "${PROG[@]}" -j 1 --results="$E" \
	"$W/y.html" "$W/f.html" > /dev/null 2> "$tmp/err" &
pid=$!
waitkept "$E" 1
sleep 2.5
synced=$(grep -c fdatasync "$tmp/strace")
cat "$W/f.page" > "$W/f.html"
wait $pid
check "kept before a long input: synced within seconds, not at the end ($synced)" \
	test $? = 0 -a "$synced" -ge 1

# Two folders summed.
run "$W/y.html" "$W/f.page" "$W/x.html" "$W/y.html" "$W/f.page" > "$tmp/want"
same "--sum of two folders" "$tmp/want" --sum "$D" "$E"
run --sum "$D" "$tmp/in" > "$tmp/out" 2> "$tmp/err"
check "--sum of a folder of --results and one that is not: named, no total" \
	test $? = 1 -a ! -s "$tmp/out" -a "$(cat "$tmp/err")" = "tag_counter_site: $tmp/in: not a folder of --results"
finish
