#!/usr/bin/env bash
# make run: starts build/halvex on a demo drive with a demo exports file.
#
# The demo lives in build/demo: drive C: is build/demo/c, drive D: is
# build/demo/d. The server needs UDP ports 111, 1058 and 2049: as root it binds
# them on this machine; otherwise (or with HALVEX_NETNS=1) it runs in a private
# network namespace, where only programs started inside it can reach it.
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
if command -v ss >/dev/null && ss -Hunl 'sport = :111' | grep -q .; then
  echo "UDP port 111 is taken, most likely by the system port mapper (rpcbind)."
  echo "Stop it first (systemctl stop rpcbind.socket rpcbind), or run"
  echo "HALVEX_NETNS=1 make run to try the server in a private network namespace."
  exit 1
fi
exec "$top/build/halvex"
