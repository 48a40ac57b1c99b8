#!/usr/bin/env bash
# tag_counter_site as a Slurm job array. The test runs a cluster of its
# own on this machine: munged with a key of its own on a socket of its
# own, slurmctld and slurmd on ports of their own, their state in the
# test's folder, one node of 2 CPUs; all stopped at the end. An array of
# four tasks, each --part=K/4 of a list of wget's crawls (files, and
# URLs from nginx), keeps its inputs' reports with --results;
# one task is cancelled before it runs. The gathering job, after the
# array (afterany), must report what warcio finds in every crawl, counting
# the cancelled task's share itself and fetching nothing twice; gathered
# again with the crawls moved away and nginx stopped, it is still exact.
#
#	slurm.sh WARCIO_DIR COMMAND...
# Exits 77, saying why, when this machine lacks a tool the test needs.
warcio=$1
shift
. "$(dirname "$0")/testing.sh"
export LC_ALL=C TMPDIR=$tmp/tmp
mkdir -p "$TMPDIR"
LIMIT=60
here=$(dirname "$0")

for tool in slurmctld slurmd sbatch scancel scontrol sinfo munged mungekey; do
	[ -x "$(command -v $tool || echo /usr/sbin/$tool)" ] ||
		skip "no $tool (Debian: slurm-wlm, munge)"
done
[ -x "$(command -v nginx || echo /usr/sbin/nginx)" ] || skip "no nginx (Debian: nginx-light)"
for tool in wget node; do
	command -v $tool > /dev/null || skip "no $tool (Debian: wget, nodejs)"
done
[ -d "$warcio/node_modules/warcio" ] || skip "warcio is not installed (npm ci --prefix $warcio)"
PATH=$PATH:/usr/sbin

# Eight small sites, each with a name of its own, so that a crawl missed
# or counted twice shows in the report.
srv=$tmp/srv
for ((s = 1; s <= 8; s++)); do
	mkdir -p "$srv/s$s"
	for ((i = 0; i < 3; i++)); do
		{
			printf '<html><body><s%d>\n' $s
			for ((j = 0; j < 5 + i + s; j++)); do printf '<p class="c%d">x</p>\n' $j; done
			printf '<a href="p%d.html">next</a></body></html>\n' $(((i + 1) % 3))
		} > "$srv/s$s/p$i.html"
	done
	cp "$srv/s$s/p0.html" "$srv/s$s/index.html"
done

. "$here/nginx.sh"
pids=() jobs=()
# Every job of the test's cluster cancelled, then its daemons stopped.
stop_cluster() {
	local j
	for j in "${jobs[@]}"; do scancel "$j" 2> /dev/null; done
	for ((j = ${#pids[@]} - 1; j >= 0; j--)); do
		kill "${pids[j]}" 2> /dev/null
		wait "${pids[j]}" 2> /dev/null
	done
	pids=()
}
trap 'stop_cluster; nginx_stop; wait; rm -rf "$tmp"' EXIT
nginx_start "server { listen 127.0.0.1:$port; root $srv; }"
U=http://127.0.0.1:$port
# c1 to c4 in a folder, c5 to c8 served; gzip and not.
mkdir -p "$srv/files" "$srv/web" "$tmp/wget"
for ((s = 1; s <= 8; s++)); do
	dir=$srv/files how=
	((s > 4)) && dir=$srv/web
	((s % 2 == 0)) && how=--no-warc-compression
	(cd "$tmp/wget" && wget -q -r -l inf -e robots=off $how --warc-file="$dir/c$s" "$U/s$s/")
done
check "wget crawls the sites" test "$(ls "$srv/files" "$srv/web" | grep -c '^c[1-8]\.warc')" = 8
node "$warcio/count.mjs" "$srv"/files/c[1-4].* "$srv"/web/c[5-8].* > "$tmp/want"
check "warcio finds every site" test "$(grep -c '^s[1-8] found: ' "$tmp/want")" = 8
# A list, as of a month of crawls: files, then URLs.
printf '%s\n' "$srv"/files/c[1-4].* "$U/web/c5.warc.gz" "$U/web/c6.warc" "$U/web/c7.warc.gz" \
	"$U/web/c8.warc" > "$tmp/list"

# The cluster: a munge key, socket and daemon, slurmctld and slurmd, all
# the test's own.
mkdir -m 700 "$tmp/munge"
mkdir -p "$tmp/slurm/state" "$tmp/slurm/spool" "$tmp/jobs"
mungekey -c -k "$tmp/munge/key" 2> "$tmp/munge/err"
check "mungekey makes a key" test -s "$tmp/munge/key"
munged -F --force --socket="$tmp/munge/socket" --key-file="$tmp/munge/key" \
	--log-file="$tmp/munge/log" --pid-file="$tmp/munge/pid" --seed-file="$tmp/munge/seed" 2> /dev/null &
pids+=($!)
node=$(hostname -s)
sport=$((port + 1))
cat > "$tmp/slurm/conf" <<EOF
ClusterName=tagcounter
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$sport
SlurmdPort=$((sport + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$tmp/munge/socket
CredType=cred/munge
StateSaveLocation=$tmp/slurm/state
SlurmdSpoolDir=$tmp/slurm/spool
SlurmctldPidFile=$tmp/slurm/slurmctld.pid
SlurmdPidFile=$tmp/slurm/slurmd.pid
SlurmctldLogFile=$tmp/slurm/slurmctld.log
SlurmdLogFile=$tmp/slurm/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SwitchType=switch/none
ReturnToService=2
NodeName=$node NodeAddr=127.0.0.1 CPUs=2 State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$tmp/slurm/conf
for ((i = 0; i < 50; i++)); do
	[ -S "$tmp/munge/socket" ] && break
	sleep 0.1
done
slurmctld -D -i -f "$SLURM_CONF" > "$tmp/slurm/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" -N "$node" > "$tmp/slurm/slurmd.out" 2>&1 &
pids+=($!)
for ((i = 0; i < 100; i++)); do
	[ "$(sinfo -h -o %t 2> /dev/null)" = idle ] && break
	sleep 0.2
done
check "the cluster's node is up" test "$(sinfo -h -o %t 2> /dev/null)" = idle ||
	{ tail -5 "$tmp/slurm/"*.log; exit 1; }

# The array, as the README gives it: a task a share, each input's report
# kept in a folder every node sees. Held until task 3 is cancelled.
prog=$(printf '%q ' "${PROG[@]}")
cat > "$tmp/array.sh" <<EOF
#!/bin/bash
#SBATCH --array=1-4
$prog -q --part=\$SLURM_ARRAY_TASK_ID/4 --results=$tmp/results -i $tmp/list
EOF
cat > "$tmp/gather.sh" <<EOF
#!/bin/bash
$prog -q --results=$tmp/results -i $tmp/list
EOF
array=$(sbatch --parsable --hold --chdir="$tmp" -o "$tmp/jobs/task%a.out" -e "$tmp/jobs/task%a.err" \
	"$tmp/array.sh")
jobs+=("$array")
check "the array is submitted" test -n "$array"
scancel "${array}_3"
scontrol release "$array"
gather=$(timeout 120 sbatch --parsable --wait --dependency=afterany:"$array" --chdir="$tmp" \
	-o "$tmp/jobs/gather.out" -e "$tmp/jobs/gather.err" "$tmp/gather.sh")
check "the gathering job: status 0" test $? = 0
jobs+=("$gather")
check "the gathering job: nothing said" test ! -s "$tmp/jobs/gather.err"
check "the gathering job: the report of every crawl" cmp "$tmp/jobs/gather.out" "$tmp/want"

# Each task reported its own share: two inputs of the eight.
shares=("1|$srv/files/c1.warc.gz $srv/files/c2.warc" "2|$srv/files/c3.warc.gz $srv/files/c4.warc"
	"4|$srv/web/c7.warc.gz $srv/web/c8.warc")
for share in "${shares[@]}"; do
	k=${share%%|*}
	node "$warcio/count.mjs" ${share#*|} > "$tmp/share"
	check "task $k: the report of its share" cmp "$tmp/jobs/task$k.out" "$tmp/share"
	check "task $k: nothing said" test ! -s "$tmp/jobs/task$k.err"
done
check "task 3: cancelled, not run" test ! -e "$tmp/jobs/task3.out"
# Every URL fetched once: the cancelled task's by the gathering job, the
# others by their task, not again.
for c in c5.warc.gz c6.warc c7.warc.gz c8.warc; do
	check "$c: fetched once" test "$(grep -c "^GET /web/$c " "$tmp/nginx/access.log")" = 1
done

# Gathered again, the crawls gone and nginx stopped: every report is kept.
nginx_stop
mv "$srv" "$tmp/gone"
same "gathered again, crawls and server gone" "$tmp/want" \
	-q --results="$tmp/results" -i "$tmp/list"
stop_cluster

finish
