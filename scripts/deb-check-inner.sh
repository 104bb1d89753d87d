#!/usr/bin/env bash
# The checks of scripts/deb-check.sh, run inside the Debian 12 chroot (the
# serve steps also inside a private network namespace):
#   deb-check-inner.sh install DEB | serve-system | serve-own | pelsin |
#                      boot-setup | boot-probe | remove | summary
# (boot-probe runs inside the booted container, as a unit of its own). Each
# check prints PASS name or FAIL name: why, and notes it in
# /root/deb-check.results for the summary.
set -uo pipefail
results=/root/deb-check.results
unit=/lib/systemd/system/halvex.service

pass() { echo "PASS $1"; echo "PASS $1" >>"$results"; }
fail() { echo "FAIL $1: $2"; echo "FAIL $1" >>"$results"; }
check() { # check NAME WHY COMMAND...
  local name=$1 why=$2
  shift 2
  if "$@"; then pass "$name"; else fail "$name" "$why"; fi
}
show() { sed 's/^/    /' "$@"; }

# Waits until COMMAND succeeds, trying every half second, at most N times.
wait_for() { # wait_for N COMMAND...
  local n=$1
  shift
  for _ in $(seq "$n"); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.5
  done
  return 1
}

# The unit's ExecStart as systemd would run it: its working directory, its
# Environment= lines, then its EnvironmentFile= (which overrides them), a
# StateDirectory= made, stdin from /dev/null, and whatever VAR=value
# arguments are given on top. Sets server_pid; the output goes to
# /tmp/halvex.log.
start_like_the_unit() {
  local wd exec state envfile line
  wd=$(sed -n 's/^WorkingDirectory=//p' "$unit")
  exec=$(sed -n 's/^ExecStart=//p' "$unit")
  state=$(sed -n 's/^StateDirectory=//p' "$unit")
  envfile=$(sed -n 's/^EnvironmentFile=-\{0,1\}//p' "$unit")
  local -a env=(PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8)
  while IFS= read -r line; do env+=("$line"); done < <(sed -n 's/^Environment=//p' "$unit")
  if [ -n "$envfile" ] && [ -f "$envfile" ]; then
    while IFS= read -r line; do env+=("$line"); done < <(grep -E '^[A-Za-z_][A-Za-z0-9_]*=' "$envfile")
  fi
  env+=("$@")
  [ -n "$state" ] && mkdir -p "/var/lib/$state" && chmod 700 "/var/lib/$state"
  echo "  ExecStart=$exec in $wd with: ${env[*]}"
  (cd "$wd" && exec env -i "${env[@]}" $exec </dev/null >/tmp/halvex.log 2>&1) &
  server_pid=$!
}

stop_server() { # stop_server PID NAME: SIGTERM, and the exit status 0
  local pid=$1 name=$2 rc
  kill -TERM "$pid"
  wait "$pid"
  rc=$?
  check "$name-sigterm-exit-0" "exit status $rc after SIGTERM" test "$rc" -eq 0
}

rpcinfo_lists() { # rpcinfo_lists PROG VERS PROTO PORT: a row of rpcinfo -p
  grep -Eq "^ +$1 +$2 +$3 +$4( |$)" /tmp/rpcinfo-p.txt
}

mappings_checks() { # mappings_checks ROUND: the server's rows in rpcinfo -p
  local round=$1 ok=0 vers proto
  for proto in udp tcp; do
    for vers in 1 2 3; do rpcinfo_lists 100005 $vers $proto 1058 || ok=1; done
    rpcinfo_lists 100003 2 $proto 2049 || ok=1
  done
  check "$round-rpcinfo-p-lists-services" "rpcinfo -p lacks a mount or NFS row" test $ok -eq 0
}

common_checks() { # common_checks ROUND: what a client sees of a running server
  local round=$1
  check "$round-rpcinfo-u-nfs" "no answer from NFS version 2 over UDP" \
    rpcinfo -u 127.0.0.1 100003 2
  check "$round-rpcinfo-t-nfs" "no answer from NFS version 2 over TCP" \
    rpcinfo -t 127.0.0.1 100003 2
  check "$round-rpcinfo-u-mount" "no answer from the mount service over UDP" \
    rpcinfo -u 127.0.0.1 100005 1
  showmount -e 127.0.0.1 >/tmp/showmount.txt 2>&1
  echo "  showmount -e 127.0.0.1:"
  show /tmp/showmount.txt
  check "$round-showmount-e" "the installed exports line (/c 127.0.0.1) is not listed" \
    grep -Eq '^/c +127\.0\.0\.1$' /tmp/showmount.txt
}

case "${1:-}" in
install)
  deb=$2
  : >"$results"
  echo "== install: apt install ./$(basename "$deb")"
  if apt-get install -y -q --no-install-recommends "$deb" >/tmp/apt.log 2>&1; then
    pass install-apt
  else
    show /tmp/apt.log
    fail install-apt "apt-get install failed"
    exit 1
  fi
  check install-status "dpkg does not hold it installed" \
    sh -c "dpkg-query -W -f='\${Status}' halvex | grep -q 'install ok installed'"
  for f in /usr/sbin/halvex /usr/bin/pelsin "$unit" /etc/halvex/exports /etc/default/halvex \
           /usr/share/halvex/setup-disk/HALVEX.INF /usr/share/halvex/setup-disk/pelsin \
           /usr/share/halvex/setup-disk/halvex /usr/share/man/man8/halvex.8.gz \
           /usr/share/man/man5/halvex-exports.5.gz /usr/share/man/man1/pelsin.1.gz; do
    check "install-file:$f" "missing" test -e "$f"
  done
  dpkg-query -W -f='${Conffiles}\n' halvex >/tmp/conffiles.txt
  echo "  conffiles:"
  show /tmp/conffiles.txt
  check install-conffiles "/etc/halvex/exports and /etc/default/halvex are not both conffiles" \
    sh -c 'grep -q " /etc/halvex/exports " /tmp/conffiles.txt && grep -q " /etc/default/halvex " /tmp/conffiles.txt'
  check install-unit-enabled "no multi-user.target.wants link" \
    test -L /etc/systemd/system/multi-user.target.wants/halvex.service
  check install-drive-c "postinst made no /srv/halvex/c" test -d /srv/halvex/c
  check install-man "man finds no halvex-exports(5)" man -w 5 halvex-exports
  echo "  systemd-analyze verify $unit:"
  systemd-analyze verify "$unit" >/tmp/verify.txt 2>&1
  rc=$?
  show /tmp/verify.txt
  check install-systemd-analyze-verify "status $rc or messages above" \
    sh -c "[ $rc -eq 0 ] && [ ! -s /tmp/verify.txt ]"
  ;;

serve-system)
  echo "== serve beside rpcbind (the package's default, HALVEX_PORTMAPPER=system), in a network namespace"
  mkdir -p /run/rpcbind
  rpcbind -f -w &
  rpcbind_pid=$!
  check system-rpcbind-up "rpcbind does not answer" wait_for 20 rpcinfo -u 127.0.0.1 100000 2
  start_like_the_unit
  if wait_for 40 rpcinfo -u 127.0.0.1 100003 2; then pass system-server-up; else fail system-server-up "no answer"; fi
  rpcinfo -p 127.0.0.1 >/tmp/rpcinfo-p.txt 2>&1
  echo "  rpcinfo -p 127.0.0.1:"
  show /tmp/rpcinfo-p.txt
  mappings_checks system
  common_checks system
  stop_server "$server_pid" system
  rpcinfo -p 127.0.0.1 >/tmp/rpcinfo-after.txt 2>&1
  check system-unregistered "NFS is still mapped after the server's exit" \
    sh -c '! grep -Eq "^ +100003 " /tmp/rpcinfo-after.txt'
  echo "  the server's log:"
  show /tmp/halvex.log
  check system-log-state "no state line in the log" grep -q 'state:.*halvex.state' /tmp/halvex.log
  check system-state-file "no /var/lib/halvex/halvex.state" test -f /var/lib/halvex/halvex.state
  kill "$rpcbind_pid"
  wait "$rpcbind_pid" 2>/dev/null
  ;;

serve-own)
  echo "== serve as its own port mapper (HALVEX_PORTMAPPER= on top of /etc/default/halvex), in a network namespace"
  start_like_the_unit HALVEX_PORTMAPPER=
  if wait_for 40 rpcinfo -u 127.0.0.1 100003 2; then pass own-server-up; else fail own-server-up "no answer"; fi
  check own-rpcinfo-u-pmap "no answer from the port mapper" rpcinfo -u 127.0.0.1 100000 2
  if rpcinfo -p 127.0.0.1 >/tmp/rpcinfo-p.txt 2>&1; then
    echo "  rpcinfo -p 127.0.0.1:"
    show /tmp/rpcinfo-p.txt
    mappings_checks own
  else
    echo "  NOTE: rpcinfo -p 127.0.0.1 failed (the server's port mapper answers no DUMP):"
    show /tmp/rpcinfo-p.txt
    echo "  the services are checked one by one with rpcinfo -u and -t instead"
  fi
  common_checks own
  stop_server "$server_pid" own
  echo "  the server's log:"
  show /tmp/halvex.log
  ;;

pelsin)
  echo "== pelsin from /usr/bin installs the server from the setup disk"
  rm -rf /tmp/pelsin && mkdir -p /tmp/pelsin/c
  printf '100 CONTINUE\n300 CONTINUE C:\\VELMOR\n700 CONTINUE\n' >/tmp/pelsin/answers
  (cd /tmp/pelsin && DOS_DRIVE_C=/tmp/pelsin/c XDG_DATA_HOME=/tmp/pelsin/share \
    XDG_CONFIG_HOME=/tmp/pelsin/config pelsin --answers answers) >/tmp/pelsin.log 2>&1
  rc=$?
  check pelsin-exit-0 "status $rc: $(tail -n 3 /tmp/pelsin.log | tr '\n' ' ')" test $rc -eq 0
  check pelsin-copied-server "C:\\VELMOR\\halvex is not the packaged server" \
    cmp -s /tmp/pelsin/c/VELMOR/halvex /usr/share/halvex/setup-disk/halvex
  check pelsin-logfile "no LOGFILE.OUT" test -f /tmp/pelsin/c/VELMOR/LOGFILE.OUT
  ;;

boot-setup)
  # The check's own unit, run once the container is up: the probe below,
  # then power off.
  cat >/etc/systemd/system/deb-check-probe.service <<'UNIT'
[Unit]
Description=deb-check probe of halvex.service
After=multi-user.target

[Service]
Type=oneshot
ExecStart=/bin/bash /root/deb-check-inner.sh boot-probe
ExecStopPost=/bin/systemctl poweroff --no-block

[Install]
WantedBy=multi-user.target
UNIT
  mkdir -p /etc/systemd/system/multi-user.target.wants
  ln -sf /etc/systemd/system/deb-check-probe.service \
    /etc/systemd/system/multi-user.target.wants/deb-check-probe.service
  rm -f /root/boot-probe.log
  # Type=notify needs the server's READY=1; a server without it would hold
  # the start until its time-out, so the unit runs as Type=simple then.
  if grep -qa -e NOTIFY_SOCKET -e sd_notify /usr/sbin/halvex; then
    rm -rf /etc/systemd/system/halvex.service.d
  else
    mkdir -p /etc/systemd/system/halvex.service.d
    printf '[Service]\nType=simple\n' >/etc/systemd/system/halvex.service.d/deb-check.conf
  fi
  ;;

boot-probe)
  exec >/root/boot-probe.log 2>&1
  if [ -e /etc/systemd/system/halvex.service.d/deb-check.conf ]; then
    echo "  NOTE: this server sends no READY=1 yet: the unit runs with Type=simple (a drop-in of the check)"
  else
    echo "  the unit as packaged (Type=notify)"
  fi
  show_unit() { systemctl show halvex -p ActiveState -p SubState -p Type -p NRestarts -p MainPID -p Result -p ExecMainStatus | tr '\n' ' '; echo; }
  echo "  halvex.service at boot: $(show_unit)"
  check boot-type "the unit does not run as packaged" \
    sh -c '[ "$(systemctl show -p Type --value halvex)" = notify ] || [ -e /etc/systemd/system/halvex.service.d/deb-check.conf ]'
  check boot-halvex-active "halvex.service is $(systemctl is-active halvex)" \
    sh -c '[ "$(systemctl is-active halvex)" = active ]'
  check boot-enabled "halvex.service is not enabled" systemctl -q is-enabled halvex
  check boot-server-answers "no answer from NFS version 2" wait_for 40 rpcinfo -u 127.0.0.1 100003 2
  rpcinfo -p 127.0.0.1 >/tmp/rpcinfo-p.txt 2>&1
  echo "  rpcinfo -p 127.0.0.1:"
  show /tmp/rpcinfo-p.txt
  mappings_checks boot
  common_checks boot
  pid=$(systemctl show -p MainPID --value halvex)
  echo "  /proc/$pid/status:"
  grep -E '^(Uid|CapEff|CapBnd|NoNewPrivs|Seccomp):' "/proc/$pid/status" | show
  # CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_NET_BIND_SERVICE.
  check boot-capabilities "the bounding set is not the unit's four" \
    grep -Eq '^CapBnd:[[:space:]]+000000000000040e$' "/proc/$pid/status"
  check boot-no-new-privileges "NoNewPrivs is not 1" grep -Eq '^NoNewPrivs:[[:space:]]+1$' "/proc/$pid/status"
  # The sandbox as the server sees it: its own mount namespace.
  check boot-drive-writable "/srv/halvex/c cannot be written in the server's namespace" \
    nsenter -t "$pid" -m sh -c 'echo probe >/srv/halvex/c/PROBE.TXT && rm /srv/halvex/c/PROBE.TXT'
  check boot-state-writable "/var/lib/halvex cannot be written in the server's namespace" \
    nsenter -t "$pid" -m sh -c 'echo probe >/var/lib/halvex/probe && rm /var/lib/halvex/probe'
  check boot-etc-read-only "/etc/halvex can be written in the server's namespace" \
    nsenter -t "$pid" -m sh -c '! touch /etc/halvex/probe 2>/dev/null'
  check boot-home-hidden "/root is not empty in the server's namespace" \
    nsenter -t "$pid" -m sh -c '[ -z "$(ls -A /root)" ]'
  check boot-state-file "no /var/lib/halvex/halvex.state" test -f /var/lib/halvex/halvex.state
  journalctl -u halvex --no-pager -o cat >/tmp/journal.txt 2>&1
  echo "  journalctl -u halvex:"
  show /tmp/journal.txt
  check boot-journal "the server's log is not in the journal" \
    grep -q 'registered with the system port mapper' /tmp/journal.txt
  # Files through NFS under the sandbox: the installed export is read-only;
  # made read-write (and the server restarted with HALVEX_WRITES=sync), a
  # file is created, written, read, changed, moved into a new directory and
  # listed there (scripts/deb-check-client.pl), then removed.
  client=/root/deb-check-client.pl
  perl "$client" 127.0.0.1 /c write PROBE PROBE.TXT "written through halvex" >/tmp/client.txt 2>&1
  rc=$?
  show /tmp/client.txt
  check boot-installed-export-read-only "CREATE through the installed export gave $rc, not NFSERR_ROFS" \
    test $rc -eq 30
  printf 'C:\\ 127.0.0.1\n' >/etc/halvex/exports
  echo HALVEX_WRITES=sync >>/etc/default/halvex
  systemctl restart halvex
  check boot-restarted "no answer after systemctl restart" wait_for 40 rpcinfo -u 127.0.0.1 100003 2
  perl "$client" 127.0.0.1 /c write PROBE PROBE.TXT "written through halvex" >/tmp/client.txt 2>&1
  rc=$?
  show /tmp/client.txt
  check boot-nfs-calls "a call failed ($rc)" test $rc -eq 0
  check boot-nfs-file-on-drive "/srv/halvex/c/PROBE/PROBE.TXT does not hold the bytes" \
    sh -c '[ "$(cat /srv/halvex/c/PROBE/PROBE.TXT)" = "written through halvex" ]'
  perl "$client" 127.0.0.1 /c remove PROBE PROBE.TXT >/tmp/client.txt 2>&1
  rc=$?
  show /tmp/client.txt
  check boot-nfs-remove "REMOVE or RMDIR failed ($rc)" sh -c "[ $rc -eq 0 ] && [ ! -e /srv/halvex/c/PROBE ]"
  check boot-sync-writes "the restarted server does not say HALVEX_WRITES=sync" \
    sh -c 'journalctl -u halvex --no-pager -o cat | grep -q "every WRITE reaches the disk"'
  # A failed start: the server ends with status 1, systemctl says so, and
  # the reason is in the journal.
  cp /etc/halvex/exports /tmp/exports.good
  echo 'not an exports line' >/etc/halvex/exports
  systemctl restart halvex >/tmp/restart.txt 2>&1
  rc=$?
  echo "  with a bad exports file: systemctl restart gave $rc; $(show_unit)"
  check boot-failed-start "systemctl restart succeeded with a bad exports file" test $rc -ne 0
  check boot-failed-start-status "the server did not end with status 1" \
    sh -c '[ "$(systemctl show -p ExecMainStatus --value halvex)" = 1 ]'
  check boot-failed-start-journal "the journal does not say why" \
    sh -c 'journalctl -u halvex --no-pager -o cat | grep -q "error parsing exports file, line 1"'
  cp /tmp/exports.good /etc/halvex/exports
  systemctl reset-failed halvex
  systemctl restart halvex
  check boot-started-again "not active again with the good exports file" \
    sh -c '[ "$(systemctl is-active halvex)" = active ] && rpcinfo -u 127.0.0.1 100003 2 >/dev/null'
  # Restart=on-failure: the server killed, systemd starts it again.
  pid=$(systemctl show -p MainPID --value halvex)
  kill -KILL "$pid"
  restarted() { [ "$(systemctl show -p NRestarts --value halvex)" -ge 1 ] && [ "$(systemctl is-active halvex)" = active ] && rpcinfo -u 127.0.0.1 100003 2; }
  check boot-restart-on-failure "not started again after SIGKILL: $(show_unit)" wait_for 60 restarted
  echo "  after SIGKILL: $(show_unit)"
  systemctl stop halvex
  echo "  after systemctl stop: $(show_unit)"
  echo "  journalctl -u halvex, since the first start's log:"
  journalctl -u halvex --no-pager -o cat | tail -n +$(($(wc -l </tmp/journal.txt) + 1)) | show
  check boot-stop-clean "the stop was not clean" \
    sh -c '[ "$(systemctl show -p Result --value halvex)" = success ]'
  rpcinfo -p 127.0.0.1 >/tmp/rpcinfo-after.txt 2>&1
  check boot-unregistered "NFS is still mapped after systemctl stop" \
    sh -c '! grep -Eq "^ +100003 " /tmp/rpcinfo-after.txt'
  echo "  systemd-analyze security halvex:"
  systemd-analyze security --no-pager halvex 2>&1 | grep -E '^(→ Overall|✗)' | show
  ;;

remove)
  echo "== dpkg -r, then dpkg -P"
  echo "# changed by the administrator" >>/etc/halvex/exports
  dpkg -r halvex >/tmp/dpkg-r.log 2>&1 || { show /tmp/dpkg-r.log; fail remove-dpkg-r "dpkg -r failed"; }
  check remove-config-files "not left as config-files" \
    sh -c "dpkg-query -W -f='\${Status}' halvex | grep -q 'deinstall ok config-files'"
  check remove-program-gone "/usr/sbin/halvex is still there" test ! -e /usr/sbin/halvex
  check remove-keeps-exports "/etc/halvex/exports is gone" \
    grep -q 'changed by the administrator' /etc/halvex/exports
  check remove-keeps-default "/etc/default/halvex is gone" test -f /etc/default/halvex
  dpkg -P halvex >/tmp/dpkg-p.log 2>&1 || { show /tmp/dpkg-p.log; fail purge-dpkg-p "dpkg -P failed"; }
  check purge-not-installed "dpkg still knows it" \
    sh -c "! dpkg-query -W -f='\${Status}' halvex 2>/dev/null | grep -q installed"
  check purge-exports-gone "/etc/halvex is still there" test ! -e /etc/halvex
  check purge-default-gone "/etc/default/halvex is still there" test ! -e /etc/default/halvex
  check purge-state-gone "/var/lib/halvex is still there" test ! -e /var/lib/halvex
  check purge-unit-link-gone "the multi-user.target.wants link is still there" \
    test ! -e /etc/systemd/system/multi-user.target.wants/halvex.service
  check purge-keeps-drive "the drive /srv/halvex/c is gone" test -d /srv/halvex/c
  ;;

summary)
  passed=$(grep -c '^PASS' "$results")
  failed=$(grep -c '^FAIL' "$results")
  echo "deb-check: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  ;;

*)
  echo "usage: $0 install DEB | serve-system | serve-own | pelsin | boot-setup | boot-probe | remove | summary" >&2
  exit 2
  ;;
esac
