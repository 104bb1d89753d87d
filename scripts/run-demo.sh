#!/usr/bin/env bash
# make run: starts build/halvex on a demo drive with a demo exports file.
#
# The demo lives in build/demo: drive C: is build/demo/c, drive D: is
# build/demo/d. The server needs UDP ports 111, 1058 and 2049: as root it binds
# them on this machine; otherwise (or with HALVEX_NETNS=1) it runs in a private
# network namespace, where only programs started inside it can reach it. When
# a port mapper (rpcbind) already holds port 111, the server registers with it
# instead (HALVEX_PORTMAPPER=system).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
demo=$top/build/demo
mkdir -p "$demo/c/USERS/JOE" "$demo/d/PUBLIC"
[ -f "$demo/c/USERS/JOE/README.TXT" ] || printf 'Hello from halvex.\r\n' >"$demo/c/USERS/JOE/README.TXT"
cat >"$demo/exports" <<'TXT'
# Demo exports: Joe's directory for every client, drive D: read-only for
# this machine.
C:\USERS\JOE
D:\ 127.0.0.1 (RO)
TXT
cd "$demo"
export DOS_DRIVE_C="$demo/c" DOS_DRIVE_D="$demo/d"

if [ "$(id -u)" -ne 0 ] || [ -n "${HALVEX_NETNS:-}" ]; then
  echo "running in a private network namespace (not reachable from other machines)"
  exec unshare -rn sh -c 'ip link set lo up && exec "$0"' "$top/build/halvex"
fi
# True when a port mapper answers on 127.0.0.1:111. rpcinfo holds off SIGTERM
# while it waits for an answer, so it is stopped with SIGKILL (and the
# shell's note of that kept quiet).
port_mapper_answers() {
  command -v rpcinfo >/dev/null && timeout -s KILL 5 rpcinfo -u 127.0.0.1 100000 2 >/dev/null 2>&1
}
if command -v ss >/dev/null && ss -Hunl 'sport = :111' | grep -q .; then
  if port_mapper_answers 2>/dev/null; then
    echo "a port mapper holds UDP port 111: the server registers with it (HALVEX_PORTMAPPER=system)"
    export HALVEX_PORTMAPPER=system
  else
    echo "UDP port 111 is taken by something that does not answer as a port mapper."
    echo "Free it, or run HALVEX_NETNS=1 make run to try the server in a private network namespace."
    exit 1
  fi
fi
exec "$top/build/halvex"
