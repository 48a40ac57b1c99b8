# Sourced by the benches: compare commands side by side, in one call of
# hyperfine, with their CPU time and peak memory. Needs $tmp, python3 and
# GNU time (/usr/bin/time).
declare -A t cpu mem

# compare RUNS NAME=COMMAND...: each command's median time (t[NAME], in
# seconds), its CPU time, user and system (cpu[NAME], means), and the peak
# resident memory of the largest of its processes in one run (mem[NAME],
# MiB), each printed on a line. Standard output goes to /dev/null.
compare() {
	local runs=$1 spec name median used i=0 args=()
	shift
	for spec; do
		printf '%s\n' "${spec#*=}" > "$tmp/cmd$i.sh"
		args+=("--command-name=${spec%%=*}" "sh $tmp/cmd$i.sh > /dev/null 2>&1")
		i=$((i + 1))
	done
	hyperfine -i --warmup 1 --runs "$runs" --style none --export-json "$tmp/h.json" \
		"${args[@]}" > "$tmp/hyperfine.log" 2>&1 ||
		{ cat "$tmp/hyperfine.log" >&2; exit 2; }
	i=0
	while IFS=$'\t' read -r name median used; do
		t[$name]=$median
		cpu[$name]=$used
		# A peer may fail and still count (hxcount).
		mem[$name]=$({ /usr/bin/time -f %M sh "$tmp/cmd$i.sh" 2>&1 > /dev/null || true; } |
			tail -1 | awk '{ printf "%.0f", $1 / 1024 }')
		printf '  %-28s %8.3f s %8.3f s %6s MiB\n' "$name" "$median" "$used" "${mem[$name]}"
		i=$((i + 1))
	done < <(python3 -c '
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print("%s\t%.4f\t%.4f" % (r["command"], r["median"], r["user"] + r["system"]))' "$tmp/h.json")
}

# header: the columns compare() prints.
header() {
	printf '  %-28s %10s %10s %10s\n' command time CPU memory
}

# goal TEXT EXPRESSION: met when awk finds the expression true; else
# missed is set.
missed=0
goal() {
	if awk "BEGIN { exit !($2) }"; then
		echo "  met: $1"
	else
		echo "  GOAL MISSED: $1"
		missed=1
	fi
}

# ratio A B: A / B, to two places.
ratio() {
	awk "BEGIN { printf \"%.2f\", $1 / $2 }"
}
