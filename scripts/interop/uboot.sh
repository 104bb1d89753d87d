#!/usr/bin/env bash
# The U-Boot round of make interop, run by run.sh inside the private network
# namespace: build/halvex serves a temporary drive C: holding files of known
# random bytes at its root and two directories down; U-Boot (Debian's
# u-boot-qemu, in qemu-system-aarch64 with user-mode networking: the guest
# reaches the namespace's loopback as 10.0.2.2) loads each with its nfs
# command and takes the CRC-32 of what it loaded, which must be the host's.
# Prints a line per load and per host-side check, and the round's summary;
# exits 1 on any failure. Where qemu-system-aarch64 cannot run U-Boot, says so
# and passes.
#
# U-Boot's console drops what arrives while its network loop runs, so each
# command is typed only once its prompt has come back, never on a timer.
#
# Environment (from run.sh): INTEROP_OUT, INTEROP_SERVER, ONLY (case names),
# INTEROP_TIMEOUT (how long U-Boot may run, default 600 s). The server runs
# its own port mapper whatever INTEROP_PORTMAPPER says.
set -euo pipefail
out=$INTEROP_OUT
server=$INTEROP_SERVER
logs=$out/uboot
results=$logs/results.log
bios=/usr/lib/u-boot/qemu_arm64/u-boot.bin
mkdir -p "$logs"
: > "$results"

# name|path on the drive|size in bytes. 1 KB is one READ, 100 000 bytes ends
# in a short one, 1 MB is a thousand; BOOT/ARM64 makes U-Boot mount a
# directory two levels beneath the export.
cases="
uboot-root-1k|1K.BIN|1024
uboot-root-100k|100K.BIN|100000
uboot-root-1m|1M.BIN|1048576
uboot-deep-1k|BOOT/ARM64/1K.BIN|1024
uboot-deep-100k|BOOT/ARM64/100K.BIN|100000
uboot-deep-1m|BOOT/ARM64/1M.BIN|1048576
"
if [ -n "${ONLY:-}" ]; then
  cases=$(echo "$cases" | while IFS='|' read -r name rest; do
    [ -n "$name" ] && [[ ",$ONLY," == *,$name,* ]] && echo "$name|$rest"
  done || true)
fi

skip() {
  echo "SKIP uboot: $1"
  echo "interop: 0 passed, 0 failed, 0 expected failures, 0 unexpected passes (skipped: $1)" |
    tee "$logs/summary.log"
  exit 0
}
[ -n "$cases" ] || skip "ONLY names none of its cases"
command -v qemu-system-aarch64 >/dev/null || skip "qemu-system-aarch64 is not installed"
[ -r "$bios" ] || skip "$bios is missing (package u-boot-qemu)"
cpus=$(qemu-system-aarch64 -M virt -cpu help 2>&1) || true
grep -qw cortex-a57 <<<"$cpus" ||
  skip "qemu-system-aarch64 cannot run a virt machine with a cortex-a57 here: $(head -c 200 <<<"$cpus" | tr '\n' ' ' | sed 's/ *$//')"

ip link set lo up
work=$(mktemp -d /tmp/halvex-uboot.XXXXXX)
drive=$work/c
mkdir -p "$drive/BOOT/ARM64"
printf 'C:\\\n' > "$work/exports"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# crc32_of FILE: the CRC-32 U-Boot prints, in lower-case hex (gzip's trailer
# holds it, least significant byte first).
crc32_of() { gzip -c < "$1" | tail -c 8 | od -An -tx1 -N4 | awk '{ print $4 $3 $2 $1 }'; }
declare -A crc size
while IFS='|' read -r name path bytes; do
  [ -n "$name" ] || continue
  head -c "$bytes" /dev/urandom > "$drive/$path"
  crc[$name]=$(crc32_of "$drive/$path")
  size[$name]=$bytes
done <<<"$cases"

tshark -i lo -q -w "$logs/capture.pcapng" -f 'port 111 or port 1058 or port 2049' >"$logs/tshark.log" 2>&1 &
tshark_pid=$!
pids+=("$tshark_pid")
for _ in $(seq 1 100); do grep -q 'Capturing on' "$logs/tshark.log" 2>/dev/null && break; sleep 0.1; done

# With the mount and NFS services' trace lines in its log.
printf 'Trace Mount\nTrace NFS\n' |
  (cd "$work" && exec env DOS_DRIVE_C="$drive" TZ=UTC0 "$server") >"$logs/server.log" 2>&1 &
server_pid=$!
pids+=("$server_pid")
for _ in $(seq 1 100); do grep -q 'Version 2.0b' "$logs/server.log" && break; sleep 0.1; done
grep -q 'Version 2.0b' "$logs/server.log" || { echo "interop: the server did not start:"; cat "$logs/server.log"; exit 1; }

check() {  # check NAME WHY COMMAND...
  local name=$1 why=$2; shift 2
  if "$@"; then echo "PASS $name"; else echo "FAIL $name: $why"; fi | tee -a "$results"
}

# ---- U-Boot, driven through its console ----------------------------------
echo "interop: booting U-Boot (console in $logs/console.log)"
: > "$logs/console.log"
exec {console}>>"$logs/console.log"
coproc UBOOT {
  exec timeout "${INTEROP_TIMEOUT:-600}" qemu-system-aarch64 -M virt -cpu cortex-a57 -m 512 -no-reboot \
    -bios "$bios" -display none -monitor none -serial stdio \
    -netdev user,id=n0 -device virtio-net-pci,netdev=n0 2>"$logs/qemu.log"
}
uboot_pid=$UBOOT_PID
pids+=("$uboot_pid")
uboot_in=${UBOOT[1]}
uboot_out=${UBOOT[0]}

# read_until TEXT: reads the console until what it read ends with TEXT (or,
# for "prompt", with U-Boot's prompt "=> ", which a failed nfs prints on the
# line of its progress marks; crc32 prints "==> "); what it read (carriage
# returns dropped) in $said. Fails when the console ends.
said=""
read_until() {
  local c
  said=""
  while IFS= read -r -N 1 -u "$uboot_out" c; do
    [ "$c" = $'\r' ] && continue
    printf '%s' "$c" >&"$console"
    said+=$c
    if [ "$1" = prompt ]; then
      [[ $said == *"=> " && $said != *"==> " ]] && return 0
    else
      [[ $said == *"$1" ]] && return 0
    fi
  done
  return 1
}
# type_command LINE: types LINE at the prompt and reads up to the next
# prompt; the command's output in $said.
type_command() {
  printf '%s\r' "$1" >&"$uboot_in"
  read_until prompt
}

ready=0
if read_until "Hit any key to stop autoboot"; then
  printf ' ' >&"$uboot_in"
  read_until prompt && type_command "setenv ipaddr 10.0.2.15; setenv netmask 255.255.255.0; setenv serverip 10.0.2.2" &&
    ready=1
fi
if [ "$ready" -eq 0 ] && ! grep -q 'U-Boot' "$logs/console.log"; then
  skip "qemu-system-aarch64 did not run U-Boot: $(head -c 300 "$logs/qemu.log" | tr '\n' ' ' | sed 's/ *$//')"
fi
check uboot-prompt "U-Boot gave no prompt (see $logs/console.log)" test "$ready" -eq 1

# load NAME PATH: loads the file with nfs and checks it; the PASS or FAIL
# line in $line. (It reads the console, so it runs in this shell, not in a
# pipeline's.)
load() {
  local name=$1 path=$2 want_crc=${crc[$1]} want_size=${size[$1]} got
  # filesize is what nfs sets: unset first, so that a failed load leaves
  # nothing of the one before.
  if ! type_command "setenv filesize; nfs \${loadaddr} 10.0.2.2:/c/$path"; then
    line="FAIL $name: U-Boot's console ended during nfs"; return
  fi
  local loaded=$said
  if ! grep -qx 'done' <<<"$loaded"; then
    # What it printed after "Loading:": progress marks (#), a spinner (a
    # character and a backspace), and maybe words.
    local after=${loaded#*Loading:} marks words
    marks=$(tr -cd '#' <<<"$after" | wc -c)
    words=$(sed 's/.\x08//g' <<<"${after%=> }" | tr -d '#' | tr -s ' \t\n' ' ' | sed 's/^ //; s/ $//' | head -c 300)
    line="FAIL $name: nfs did not print done (progress marks: $marks; then: ${words:-nothing})"; return
  fi
  got=$(sed -n 's/^Bytes transferred = \([0-9]*\).*/\1/p' <<<"$loaded")
  if [ "$got" != "$want_size" ]; then
    line="FAIL $name: Bytes transferred = ${got:-none}, not $want_size"; return
  fi
  if ! type_command "crc32 \${loadaddr} \${filesize}"; then
    line="FAIL $name: U-Boot's console ended during crc32"; return
  fi
  got=$(grep -o '==> [0-9a-fA-F]*' <<<"$said" | tr -d '=> ' | tr 'A-F' 'a-f' || true)
  if [ "$got" != "$want_crc" ]; then
    line="FAIL $name: crc32 of what U-Boot loaded is ${got:-none}, the file's is $want_crc"; return
  fi
  line="PASS $name"
}

while IFS='|' read -r name path _; do
  [ -n "$name" ] || continue
  line="FAIL $name: U-Boot gave no prompt"
  [ "$ready" -eq 1 ] && load "$name" "$path"
  echo "$line" | tee -a "$results"
done <<<"$cases"

# poweroff ends qemu; if it gives the prompt back instead, qemu is stopped.
if [ "$ready" -eq 0 ] || type_command poweroff; then kill "$uboot_pid" 2>/dev/null || true; fi
exec {uboot_in}>&-
while read_until prompt; do :; done
wait "$uboot_pid" 2>/dev/null || true
exec {console}>&-

# ---- host-side checks -----------------------------------------------------
kill -TERM "$server_pid"
server_status=0
wait "$server_pid" || server_status=$?
check host-server-exit "the server exited with status $server_status" test "$server_status" -eq 0
sleep 1
kill -INT "$tshark_pid" 2>/dev/null || true
wait "$tshark_pid" 2>/dev/null || true
pcap=$logs/capture.pcapng
# The mount service's answers to U-Boot (versions 1 and 2; it may ask 3 first,
# which is refused): there are some, every call executed, every MNT with
# status 0.
mount_faults=$(tshark -r "$pcap" -Y 'rpc.msgtyp == 1 && rpc.program == 100005 && rpc.programversion <= 2' \
  -T fields -e rpc.procedure -e rpc.state_accept -e mount.status 2>/dev/null |
  awk -F'\t' 'BEGIN { split("MNT DUMP UMNT UMNTALL EXPORT", proc, " ") }
    $2 != 0 { f[proc[$1] " accept state " $2]++ }
    $2 == 0 && $3 != "" && $3 != 0 { f[proc[$1] " status " $3]++ }
    END {
      if (NR == 0) printf "the capture holds no answer of it"
      for (k in f) { printf "%s%s (%d times)", sep, k, f[k]; sep = "; " }
    }')
check host-mount-replies "the mount service refused U-Boot: $mount_faults" test -z "$mount_faults"
bad=$(tshark -r "$pcap" -Y '_ws.malformed || _ws.expert.severity == error' 2>/dev/null | head -5)
check host-capture-clean "tshark finds malformed packets: $bad" test -z "$bad"

pass=$(grep -c '^PASS' "$results" || true)
fail=$(grep -c '^FAIL' "$results" || true)
echo "interop: $pass passed, $fail failed, 0 expected failures, 0 unexpected passes" | tee "$logs/summary.log"
echo "interop: logs in $logs (console.log, server.log, capture.pcapng, results.log)"
[ "$fail" -eq 0 ]
