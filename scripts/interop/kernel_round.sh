#!/usr/bin/env bash
# A kernel round of make interop, run by run.sh inside the private network
# namespace: starts build/halvex on a temporary drive C: with the capture
# running, boots the round's kernel in qemu with the workflows' initramfs,
# does the host's part of the steps the guest asks for (a restart of the
# server, files changed behind it, names DOS cannot hold put on the drive and
# the server started again with another HALVEX_CHARSET), and then checks on
# the host what the guest cannot see: the drive, the server's exit, the
# capture. Prints a line per workflow and per check and the round's summary;
# exits 1 on any unexpected result.
#
# Environment (from run.sh): HALVEX_INTEROP_KERNEL, HALVEX_INTEROP_PROTO
# (udp or tcp), INTEROP_OUT, INTEROP_SERVER, INTEROP_PORTMAPPER, and as for
# run.sh ONLY, INTEROP_MOUNT, INTEROP_TIMEOUT, INTEROP_STORAGE,
# INTEROP_STANDBY, INTEROP_WRITES.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
here=$top/scripts/interop
out=$INTEROP_OUT
server=$INTEROP_SERVER
portmapper=${INTEROP_PORTMAPPER:-}

ip link set lo up
kernel=$HALVEX_INTEROP_KERNEL
proto=$HALVEX_INTEROP_PROTO
other=udp; [ "$proto" = udp ] && other=tcp
logs=$out/$proto
results=$logs/results.log
: > "$results"
work=$(mktemp -d /tmp/halvex-interop.XXXXXX)
# The storage as the serving machine sees it; the standby's view of it.
node=${INTEROP_STORAGE:-$work}
standby=${INTEROP_STANDBY:-}
drive=$node/c
mkdir -p "$drive"
rm -rf "$drive/w" "$node/halvex.state"
printf 'C:\\\n' > "$work/exports"
pids=()
server_pid=
cleanup() {
  for p in "${pids[@]}" $server_pid; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Both transports, so that the capture shows which one the client used. A
# large buffer: a TCP segment lost to the capture breaks the records after it.
tshark -i lo -q -B 64 -w "$logs/capture.pcapng" -f 'port 111 or port 1058 or port 2049' \
  >"$logs/tshark.log" 2>&1 &
tshark_pid=$!
pids+=("$tshark_pid")
for _ in $(seq 1 100); do grep -q 'Capturing on' "$logs/tshark.log" 2>/dev/null && break; sleep 0.1; done

# rpcinfo holds off SIGTERM while it waits for an answer: stopped with SIGKILL.
rpcinfo_p() { timeout -s KILL 10 rpcinfo -p 127.0.0.1 2>/dev/null | awk '{print $1, $2, $3, $4}'; }
server_env=()
if [ -n "$portmapper" ]; then
  # The mount namespace is ours (unshare -m makes it private): /run here is
  # a fresh tmpfs, left with the namespace.
  mount -n -t tmpfs -o mode=0755 tmpfs /run
  mkdir -p /run/rpcbind
  chown _rpc /run/rpcbind 2>/dev/null || true
  rpcbind -f -w >"$logs/rpcbind.log" 2>&1 &
  pids+=("$!")
  for _ in $(seq 1 100); do timeout -s KILL 2 rpcinfo -u 127.0.0.1 100000 2 >/dev/null 2>&1 && break; sleep 0.1; done
  server_env=(HALVEX_PORTMAPPER=system)
fi
[ -n "${INTEROP_WRITES:-}" ] && server_env+=(HALVEX_WRITES="$INTEROP_WRITES")

# start_server: starts the server in $work on $node's drive and state file,
# its window appended to server.log, and waits for its banner there.
# charset_env: HALVEX_CHARSET for the next start, when the names workflow
# wants one.
starts=0
charset_env=()
start_server() {
  starts=$((starts + 1))
  (cd "$work" && exec env DOS_DRIVE_C="$node/c" HALVEX_STATE="$node/halvex.state" TZ=UTC0 \
    "${server_env[@]}" "${charset_env[@]}" "$server") \
    </dev/null >>"$logs/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 100); do
    [ "$(grep -c 'Version 2.0b' "$logs/server.log")" -ge "$starts" ] && return 0
    sleep 0.1
  done
  echo "interop: the server did not start:"; cat "$logs/server.log"
  return 1
}
# stop_server SIGNAL: stops the server and waits for it; its exit status in
# server_status.
stop_server() {
  kill -"$1" "$server_pid" 2>/dev/null || true
  server_status=0
  wait "$server_pid" || server_status=$?
  server_pid=
}
: > "$logs/server.log"
start_server || exit 1

check() {  # check NAME WHY COMMAND...
  local name=$1 why=$2; shift 2
  if "$@"; then echo "PASS $name"; else echo "FAIL $name: $why"; fi | tee -a "$results"
}

# What the host does when the guest asks (a "HOST name" line on the console),
# and then says it has done by writing into the guest's HOSTDONE in DIR.
host_done() { echo done > "$1/HOSTDONE"; }
host_host_change() {
  local d=${standby:-$node}/c/w/host-change
  printf 'changed on the host\n' > "$d/f.txt"
  printf 'new on the host\n' > "$d/NEW.TXT"
  host_done "$d"
}

# host_restart_term, host_restart_kill: stop the server with that signal in
# the middle of the guest's write and start it again, in the same namespace
# and directory (the same state file). With a standby, the server killed is
# followed by one on the standby's view of the storage: a takeover.
restart_server() {  # restart_server SIGNAL PASS
  stop_server "$1"
  [ "$1" = TERM ] && check host-restart-term "the server exited with status $server_status on SIGTERM" \
    test "$server_status" -eq 0
  local again="starting it again"
  if [ "$1" = KILL ] && [ -n "$standby" ]; then
    node=$standby
    again="the standby takes over on $node"
  fi
  echo "---- interop: the server ended by SIG$1 with status $server_status; $again ----" \
    >> "$logs/server.log"
  start_server || return 1
  host_done "$node/c/w/restart/$2"
}
host_restart_term() { restart_server TERM term; }
host_restart_kill() { restart_server KILL kill; }

# host_names: names DOS cannot hold on the drive (made where host changes are
# made: on the standby's view when there is one), each file holding a word
# of its own; host_names_latin1 and host_names_ascii: the server stopped
# with SIGTERM and started again with HALVEX_CHARSET=latin1, then without.
host_names() {
  local d=${standby:-$node}/c/w/names
  printf 'mueller\n' > "$d/Müller.txt"
  printf 'semicolon\n' > "$d/a;b.txt"
  printf 'plus\n' > "$d/x+y.txt"
  printf 'plain\n' > "$d/plain.txt"
  printf 'latin-1-bytes\n' > "$d/caf"$'\xe9'".txt"
  printf 'device-name\n' > "$d/con.txt"
  printf 'groesse\n' > "$d/Größe.txt"
  mkdir -p "$d/Ünïcödé dir"
  printf 'inner\n' > "$d/Ünïcödé dir/inner.txt"
  host_done "$d"
}
restart_charset() {  # restart_charset CHARSET (empty: unset)
  stop_server TERM
  echo "---- interop: the server ended by SIGTERM with status $server_status; starting it again with HALVEX_CHARSET=$1 ----" \
    >> "$logs/server.log"
  charset_env=()
  [ -n "$1" ] && charset_env=("HALVEX_CHARSET=$1")
  start_server || return 1
  host_done "$node/c/w/names"
}
host_names_latin1() { restart_charset latin1; }
host_names_ascii() { restart_charset ""; }

host_huge_dir() {
  local d=$drive/w/huge-dir i
  mkdir -p "$d/many" "$d/long"
  for ((i = 0; i < 100000; i++)); do printf -v n 'F%07d.TXT' "$i"; : > "$d/many/$n"; done
  local stem
  stem=$(printf 'n%.0s' $(seq 1 192))
  for ((i = 0; i < 20000; i++)); do printf -v n '%s%08d' "$stem" "$i"; : > "$d/long/$n"; done
  host_done "$d"
}

mappings_before=""
[ -n "$portmapper" ] && mappings_before=$(rpcinfo_p)

# One virtual CPU: with two, TCG now and then traps on the kernel patching its
# own code (an int3 panic in get_random_u32).
append="console=ttyS0 panic=-1 quiet halvex.only=${ONLY:-} halvex.mount=${INTEROP_MOUNT:-}"
append="$append halvex.portmapper=$portmapper halvex.proto=$proto"
echo "interop: booting the guest (console in $logs/console.log)"
: > "$logs/console.log"
# The loop below runs in this shell (lastpipe), so that a server the host
# restarts for the guest is this shell's child, stopped and waited for at the
# end as the first one would be.
shopt -s lastpipe
# The network card without its event index (event_idx=off): with it the
# guest now and then stopped sending for good under TCG in the middle of a
# big write, when the replies came in bursts (in about half the rounds once
# the server answered a batch of WRITEs at once; none in a dozen since).
# Should a guest still stop (no console line and no call from then on,
# though its virtual CPU still wakes now and then), the round ends it once the namespace has carried no
# packet for INTEROP_STALL seconds (default 120; a guest waiting for the host
# asks the uncached mount every second), rather than at INTEROP_TIMEOUT, and
# says so.
rm -f "$logs/qemu.pid"
packets() { awk '$1 == "Udp:" && $2 ~ /^[0-9]/ { n += $2 } $1 == "Tcp:" && $2 ~ /^[0-9]/ { n += $11 } END { print n }' /proc/net/snmp; }
watch_for_stall() {
  local seen last= still=0
  while sleep 10; do
    [ -s "$logs/qemu.pid" ] || continue
    seen=$(packets)
    if [ "$seen" = "$last" ]; then still=$((still + 10)); else still=0; last=$seen; fi
    if [ "$still" -ge "${INTEROP_STALL:-120}" ]; then
      echo "FAIL host-guest-stalled: the guest sent nothing for $still s; ended" | tee -a "$results"
      kill "$(cat "$logs/qemu.pid")" 2>/dev/null
      return 0
    fi
  done
}
watch_for_stall &
watcher=$!
timeout "${INTEROP_TIMEOUT:-1800}" qemu-system-x86_64 -accel tcg -smp 1 -m 1024 -no-reboot \
  -display none -monitor none -serial stdio -pidfile "$logs/qemu.pid" \
  -kernel "$kernel" -initrd "$out/initramfs.cpio.gz" -append "$append" \
  -netdev user,id=n0 -device virtio-net-pci,netdev=n0,event_idx=off </dev/null 2>"$logs/qemu.log" |
  while IFS= read -r line; do
    line=${line%$'\r'}
    printf '%s\n' "$line" >> "$logs/console.log"
    case "$line" in
      "HOST "*) step=${line#HOST }; "host_${step//-/_}" || echo "FAIL host step $step" | tee -a "$results" ;;
      PASS*|FAIL*|XFAIL*|XPASS*|INFO*|"  | "*) echo "$line"; echo "$line" >> "$results" ;;
    esac
  done
kill "$watcher" 2>/dev/null || true
wait "$watcher" 2>/dev/null || true
guest_done=0
grep -q '^GUEST DONE' "$logs/console.log" && guest_done=1

# ---- host-side checks -----------------------------------------------------
stop_server TERM
check host-server-exit "the server exited with status $server_status" test "$server_status" -eq 0
sleep 1
kill -INT "$tshark_pid" 2>/dev/null || true
wait "$tshark_pid" 2>/dev/null || true

check host-guest-done "the guest did not finish (see $logs/console.log)" test "$guest_done" -eq 1

pcap=$logs/capture.pcapng
# The calls and replies, one a datagram: over UDP the capture itself; over TCP
# the connections cut at their record marks (records.sh), since tshark loses
# its place in a stream whose record mark is split across segments.
rpcs=$pcap
if [ "$proto" = tcp ]; then
  rpcs=$logs/records.pcapng
  faults=$("$here/records.sh" "$pcap" "$rpcs" | head -5 || true)
  check host-records "the record marking is broken: $faults" test -z "$faults"
fi
# read_rpcs ARGS...: tshark on the calls and replies, the mount port's taken
# as RPC: tshark knows 111 and 2049 but not 1058, and a call there whose xid
# happens to begin like an RTCP header (0x80-0xbf, then 200-204) is otherwise
# decoded as a malformed RTCP packet.
read_rpcs() { tshark -r "$rpcs" -d udp.port==1058,rpc "$@"; }
# count FILTER FIELD [VALUE]: occurrences of FIELD (equal to VALUE, if given)
# in the calls and replies FILTER picks (tshark lists a field's values in one
# packet separated by commas).
count() {
  read_rpcs -Y "$1" -T fields -e "$2" 2>/dev/null | tr ',' '\n' |
    if [ $# -ge 3 ]; then grep -cx "$3"; else grep -c .; fi || true
}

if [ -n "$portmapper" ]; then
  registered() {
    for m in "100005 1 $proto 1058" "100005 2 $proto 1058" "100005 3 $proto 1058" "100003 2 $proto 2049"; do
      grep -qx "$m" <<<"$mappings_before" || return 1
    done
  }
  check host-pmap-registered "rpcinfo -p did not list the server's programs while it ran: $(echo $mappings_before)" \
    registered
  mappings_after=$(rpcinfo_p)
  gone() { ! grep -qE '^(100005|100003) ' <<<"$mappings_after" && grep -qx "100000 2 udp 111" <<<"$mappings_after"; }
  check host-pmap-unregistered "the mappings outlived the server: $(echo $mappings_after)" gone
  # The guest found both ports through rpcbind: GETPORT replies from port 111.
  getports=$(read_rpcs -Y 'portmap.procedure_v2 == 3 && rpc.msgtyp == 1' -T fields -e portmap.port 2>/dev/null |
    tr ',' '\n' | grep -c '^[1-9]' || true)
  check host-pmap-getport "the guest got no port from rpcbind" test "$getports" -ge 2
fi

want_big=$(md5sum < "$out/rootfs/data/big.bin")
big=$drive/w/copy-20mb/big.bin
if [ -f "$big" ]; then
  check host-copy-20mb "the 20 MB file on the drive differs from what the guest copied" \
    test "$(md5sum < "$big")" = "$want_big"
fi

restart=$drive/w/restart
if [ -d "$restart" ]; then
  restart_bad=$(for p in term kill; do
    f=$restart/$p/alpha/beta/big
    [ -f "$f" ] && [ "$(md5sum < "$f")" = "$want_big" ] || echo "$p/alpha/beta/big"
  done)
  check host-restart "what dd wrote across a restart is not the 20 MB file on the drive: $(echo $restart_bad)" \
    test -z "$restart_bad"
fi

names=$drive/w/names
if [ -d "$names" ]; then
  names_ok() {
    [ "$(cat "$names/renamed.txt" 2>/dev/null)" = mueller ] && [ ! -e "$names/Müller.txt" ] &&
      [ "$(cat "$names/été.txt" 2>/dev/null)" = "made in latin-1" ]
  }
  check host-names "the drive lacks renamed.txt holding Müller.txt's bytes, or a UTF-8 été.txt: $(cd "$names" && ls | tr '\n' ' ')" \
    names_ok
fi

huge=$drive/w/huge-dir
if grep -q '^PASS huge-dir' "$results"; then
  check host-huge-dir "rm -rf through the client left names on the drive" \
    test ! -e "$huge/many" -a ! -e "$huge/long"
fi

ro=$drive/w/create-readonly
if [ -d "$ro" ]; then
  ro_ok() {
    for f in r1.txt r2.txt cp.txt; do
      [ -f "$ro/$f" ] && [ ! -w "$ro/$f" -o "$(id -u)" -eq 0 ] || return 1
      [ $(( 0$(stat -c %a "$ro/$f") & 0200 )) -eq 0 ] || return 1
      cmp -s "$ro/$f" "$out/rootfs/data/ro/${f/cp.txt/r1.txt}" || return 1
    done
  }
  check host-readonly "files created read-only lack their data or their read-only bit on the drive" ro_ok
fi

bad=$(read_rpcs -Y '_ws.malformed || _ws.expert.severity == error' 2>/dev/null | head -5)
if [ "$proto" = tcp ]; then
  # The connections themselves: no segment missing from the capture (their
  # bytes taken as plain data, so that no dissector guesses at them).
  bad=$bad$(tshark -r "$pcap" -d tcp.port==111,data -d tcp.port==1058,data -d tcp.port==2049,data \
    -Y '_ws.malformed || _ws.expert.severity == error || tcp.analysis.lost_segment || tcp.analysis.ack_lost_segment' \
    2>/dev/null | head -5)
fi
check host-capture-clean "tshark finds malformed packets: $bad" test -z "$bad"

# NFS version 2 statuses (RFC 1094).
statuses=$(read_rpcs -Y 'nfs && rpc.msgtyp == 1' -T fields -e nfs.status2 -e nfs.status 2>/dev/null |
  tr ',\t' '\n\n' | sort -un | tr '\n' ' ')
off_list=$(for s in $statuses; do
  case $s in 0|1|2|5|6|13|17|19|20|21|27|28|30|63|66|69|70|99) ;; *) echo "$s" ;; esac
done | tr '\n' ' ')
check host-status-list "replies carry statuses outside RFC 1094's list: $off_list" test -z "$off_list"

if [ -z "${ONLY:-}" ] || [[ ",$ONLY," == *,copy-20mb,* ]]; then
  reads=$(count 'nfs.procedure_v2 == 6 && rpc.msgtyp == 0' nfs.read.count 8192)
  # tshark shows a version 2 WRITE's data length as the data's opaque length
  # (the call's only opaque of 8192 bytes).
  writes=$(count 'nfs.procedure_v2 == 8 && rpc.msgtyp == 0' rpc.opaque_length 8192)
  echo "INFO READ calls of 8192 bytes: $reads, WRITE calls of 8192 bytes: $writes" | tee -a "$results"
  check host-transfer-size "the 20 MB copy did not go in 8192-byte READs and WRITEs" \
    test "$reads" -ge 2560 -a "$writes" -ge 2560
fi

# The round's transport, and only it, carried the client's calls: on a kernel
# with NFS over UDP turned off nothing at all reaches UDP 1058 or 2049. (Over
# TCP the calls are counted in the records, datagrams cut from the TCP
# connections.)
nfs_calls=$(count "rpc.msgtyp == 0 && udp.dstport == 2049" rpc.xid)
mount_calls=$(count "rpc.msgtyp == 0 && udp.dstport == 1058" rpc.xid)
strays=$(tshark -r "$pcap" -Y "$other.port == 1058 || $other.port == 2049" 2>/dev/null | wc -l)
echo "INFO calls over $proto: $nfs_calls to 2049, $mount_calls to 1058; packets over $other to 1058 or 2049: $strays" |
  tee -a "$results"
check host-transport "the calls did not all go over $proto" \
  test "$nfs_calls" -gt 0 -a "$mount_calls" -gt 0 -a "$strays" -eq 0

pass=$(grep -c '^PASS' "$results" || true)
fail=$(grep -c '^FAIL' "$results" || true)
xfail=$(grep -c '^XFAIL' "$results" || true)
xpass=$(grep -c '^XPASS' "$results" || true)
echo "interop: $pass passed, $fail failed, $xfail expected failures, $xpass unexpected passes" |
  tee "$logs/summary.log"
echo "interop: logs in $logs (console.log, server.log, capture.pcapng, results.log)"
[ "$fail" -eq 0 ] && [ "$xpass" -eq 0 ]
