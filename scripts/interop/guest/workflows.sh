#!/bin/sh
# What people do on a mounted drive, run by busybox in the guest against the
# kernel's NFS version 2 client. Each workflow runs in a fresh directory
# /mnt/w/NAME and checks its data; it prints one line:
#   PASS name | FAIL name: why | XFAIL name: reason | XPASS name: reason
# Usage: workflows.sh [name,name,...]   (no names: all of them)

only="$1"
M=/mnt/w        # the drive with the client's attribute cache
M0=/mnt0/w      # the same drive without it (actimeo=0, its own cache)
D=/data         # files the host put in the initramfs

# die WHY: ends the workflow (a subshell) with the reason for its FAIL line.
die() { echo "$*" > /tmp/why; exit 1; }
# drop: forgets the client's cached pages, so the next read goes to the server.
drop() { sync; echo 3 > /proc/sys/vm/drop_caches; }
md5() { md5sum "$1" | cut -d' ' -f1; }
same() { cmp -s "$1" "$2" || die "$3: $1 and $2 differ"; }
is() { [ "$1" = "$2" ] || die "$3: got '$1', expected '$2'"; }
# refused FILE: a write to FILE is refused. dd fsyncs before it closes, so the
# server's answer to the WRITE reaches it (a shell's echo >> only fills the
# client's cache, and its close ignores the error).
refused() { ! dd if=/dev/zero of="$1" bs=1 count=1 oflag=append conv=notrunc,fsync 2>/dev/null; }
owner_writable() { [ $(( 0$(stat -c %a "$1") & 0200 )) -ne 0 ]; }
epoch() { date -u -d "$1" +%s; }
# listing DIR [dirs]: names, sizes and times of DIR's files (and, with
# "dirs", names and times of its directories), one a line, sorted.
listing() {
  (cd "$1" && find . -type f -exec stat -c '%n %s %Y' {} + &&
    if [ "$2" = dirs ]; then find . -mindepth 1 -type d -exec stat -c '%n %Y' {} +; fi) | sort
}
# ask_host STEP SECONDS [DIR]: asks the host to do STEP and waits until the
# host says it is done by writing into HOSTDONE, made empty here in DIR under
# the drive's w (by default the directory of the workflow named STEP). A file
# that grows rather than a name that appears: the client goes on trusting a
# lookup that found no such name while the directory's time, kept in 2-second
# steps, stays the same.
ask_host() {
  : > $M0/${3:-$1}/HOSTDONE || die "cannot make HOSTDONE"
  echo "HOST $1" > /dev/console
  i=0
  while [ ! -s $M0/${3:-$1}/HOSTDONE ]; do
    i=$((i + 1)); [ $i -gt $2 ] && die "the host never said it was done"
    sleep 1
  done
}
# same_lines A B WHAT: files A and B hold the same lines.
same_lines() {
  cmp -s "$1" "$2" || die "$3: $(diff "$1" "$2" | grep '^[-+][^-+]' | head -4 | tr '\n' ' ')"
}
# same_listing A B WHAT [dirs]
same_listing() {
  listing "$1" $4 > /tmp/la; listing "$2" $4 > /tmp/lb
  same_lines /tmp/la /tmp/lb "$3"
}

# ---- copies -------------------------------------------------------------

wf_copy_small() {
  cp $D/small.txt a.txt || die "cp in failed"
  drop
  same $D/small.txt a.txt "read back"
  cp a.txt /tmp/small.out || die "cp out failed"
  same $D/small.txt /tmp/small.out "copied out"
  is "$(stat -c %s a.txt)" "$(stat -c %s $D/small.txt)" "size"
}

# The guest's clock in hundredths of a second (since it booted).
uptime_s() { cut -d' ' -f1 /proc/uptime; }

wf_copy_20mb() {
  t0=$(uptime_s)
  cp $D/big.bin big.bin || die "cp in failed"
  sync big.bin || die "fsync failed"
  t1=$(uptime_s)
  drop
  cp big.bin /tmp/big.out || die "cp out failed"
  t2=$(uptime_s)
  is "$(md5 /tmp/big.out)" "$(md5 $D/big.bin)" "md5 of the copy out"
  rm -f /tmp/big.out
  echo "INFO copy-20mb: in $(awk "BEGIN { print $t1 - $t0 }") s, out $(awk "BEGIN { print $t2 - $t1 }") s"
}

wf_tar() {
  mkdir x || die "mkdir"
  tar xf $D/nested.tar -C x || die "tar x failed"
  tar cf /tmp/back.tar -C x . || die "tar c failed"
  rm -rf /tmp/ta /tmp/tb; mkdir /tmp/ta /tmp/tb
  tar xf $D/nested.tar -C /tmp/ta && tar xf /tmp/back.tar -C /tmp/tb || die "tar x in /tmp"
  diff -r /tmp/ta /tmp/tb >/tmp/diff 2>&1 || die "contents differ: $(head -3 /tmp/diff)"
  # busybox's tar sets no directory times, so only the files' are compared
  same_listing /tmp/ta /tmp/tb "names, sizes or times differ after tar x and tar c"
  rm -rf /tmp/ta /tmp/tb /tmp/back.tar
}

wf_cp_a() {
  cp -a $D/tree tree || die "cp -a in failed"
  rm -rf /tmp/tree.back
  cp -a tree /tmp/tree.back || die "cp -a out failed"
  diff -r $D/tree /tmp/tree.back >/tmp/diff 2>&1 || die "contents differ: $(head -3 /tmp/diff)"
  same_listing $D/tree /tmp/tree.back "names, sizes or times differ after cp -a both ways" dirs
  rm -rf /tmp/tree.back
}

# ---- listing ------------------------------------------------------------

wf_ls_find_du_df() {
  mkdir -p sub/deeper || die "mkdir"
  printf 'abc' > one.txt; dd if=/dev/zero of=two.bin bs=1000 count=5 2>/dev/null
  printf 'x' > sub/three.txt; printf 'yy' > sub/deeper/four.txt
  is "$(ls -l one.txt | awk '{print $5, $9}')" "3 one.txt" "ls -l of one.txt"
  is "$(ls | tr '\n' ' ')" "one.txt sub two.bin " "ls"
  is "$(find . -type f | sort | tr '\n' ' ')" \
     "./one.txt ./sub/deeper/four.txt ./sub/three.txt ./two.bin " "find"
  is "$(find . -type d | wc -l)" "3" "find -type d"
  kb=$(du -sk . | cut -f1)
  [ "$kb" -ge 4 ] || die "du -sk says $kb KB for 5 KB of files"
  df /mnt | tail -1 | awk '{exit !($2 > 0)}' || die "df shows no size: $(df /mnt | tail -1)"
}

wf_mkdir_p() {
  mkdir -p a/b/c/d/e || die "mkdir -p failed"
  [ -d a/b/c/d/e ] || die "a/b/c/d/e is no directory"
  mkdir -p a/b/c/d/e || die "mkdir -p of an existing path failed"
  is "$(ls a/b/c/d)" "e" "ls a/b/c/d"
  mkdir a 2>/dev/null && die "mkdir of an existing directory succeeded"
  return 0
}

# ---- renames ------------------------------------------------------------

wf_mv_file() {
  echo a > p.txt
  mv p.txt q.txt || die "mv failed"
  ls -l q.txt >/dev/null 2>&1 || die "ls -l q.txt: $(ls -l q.txt 2>&1)"
  is "$(cat q.txt 2>&1)" "a" "cat q.txt"
  [ -e p.txt ] && die "p.txt still there"
  echo b >> q.txt || die "append to q.txt failed"
  drop
  is "$(cat q.txt 2>&1 | tr '\n' ' ')" "a b " "q.txt after the append"
}

wf_mv_across() {
  mkdir A B
  echo across > A/f
  mv A/f B/g || die "mv failed"
  is "$(cat B/g 2>&1)" "across" "cat B/g"
  is "$(ls A)" "" "A after the move"
  echo more >> B/g || die "append to B/g failed"
  is "$(cat B/g 2>&1 | tr '\n' ' ')" "across more " "B/g after the append"
}

wf_mv_onto() {
  echo old > t; echo new > s
  cat t >/dev/null
  mv s t || die "mv onto an existing file failed"
  is "$(cat t 2>&1)" "new" "cat t"
  [ -e s ] && die "s still there"
  echo again >> t || die "append to t failed"
  drop
  is "$(cat t 2>&1 | tr '\n' ' ')" "new again " "t after the append"
}

wf_mv_dir() {
  mkdir D1; echo x > D1/f
  mv D1 D2 || die "mv failed"
  is "$(cat D2/f 2>&1)" "x" "cat D2/f"
  echo y > D2/g || die "create in D2 failed"
  is "$(ls D2 | tr '\n' ' ')" "f g " "ls D2"
  [ -e D1 ] && die "D1 still there"
  return 0
}

wf_mv_dir_across() {
  mkdir -p P/D1/sub Q; echo x > P/D1/f; echo z > P/D1/sub/h
  mv P/D1 Q/D1 || die "mv failed"
  is "$(cat Q/D1/f 2>&1)" "x" "cat Q/D1/f"
  is "$(cat Q/D1/sub/h 2>&1)" "z" "cat Q/D1/sub/h"
  mkdir Q/D1/sub/new || die "mkdir inside the moved directory failed"
  is "$(ls P)" "" "P after the move"
  rm -rf Q/D1 || die "rm -rf of the moved directory failed"
  is "$(ls Q)" "" "Q after rm -rf"
}

wf_mv_open_fd() {
  echo data > t
  exec 3< t 4>> t
  mv t u || die "mv failed"
  is "$(cat <&3 2>&1)" "data" "read through the descriptor opened before the mv"
  echo more >&4 || die "write through the descriptor opened before the mv failed"
  exec 3<&- 4>&-
  drop
  is "$(cat u 2>&1 | tr '\n' ' ')" "data more " "u after writing through the old descriptor"
}

wf_editor_save() {
  echo v1 > t
  is "$(cat t)" "v1" "cat t"
  printf 'v2\n' > t.new
  sync t.new || die "fsync of t.new failed"
  mv t.new t || die "mv t.new t failed"
  is "$(cat t 2>&1)" "v2" "cat t right after the save"
  [ -e t.new ] && die "t.new still there"
  echo v3 > t.new && sync t.new && mv t.new t || die "second save failed"
  is "$(cat t 2>&1)" "v3" "cat t after a second save"
}

wf_rm_open_file() {
  echo still here > t
  exec 3< t
  rm t || die "rm failed"
  [ -e t ] && die "t still there"
  is "$(cat <&3 2>&1)" "still here" "read through the descriptor after rm"
  exec 3<&-
  sleep 1
  left=$(ls -a | grep -v '^\.$' | grep -v '^\.\.$')
  is "$left" "" "names left after the descriptor closed"
}

# ---- read-only, sizes, times -------------------------------------------

wf_chmod_ro() {
  echo a > f
  chmod a-w f || die "chmod a-w failed"
  owner_writable f && die "mode $(stat -c %a f) after chmod a-w"
  refused f || die "a write to the read-only file succeeded"
  chmod u+w f || die "chmod u+w failed"
  owner_writable f || die "mode $(stat -c %a f) after chmod u+w"
  echo c >> f || die "write after chmod u+w failed"
  drop
  is "$(cat f | tr '\n' ' ')" "a c " "f after the writes"
}

wf_create_readonly() {
  tar xf $D/ro.tar || die "tar x failed"
  for n in r1.txt r2.txt; do
    drop
    same $D/ro/$n $n "tar x of a 0444 file"
    owner_writable $n && die "$n is writable after tar x"
  done
  cp -p $D/ro/r1.txt cp.txt || die "cp -p failed"
  drop
  same $D/ro/r1.txt cp.txt "cp -p of a 0444 file"
  owner_writable cp.txt && die "cp.txt is writable after cp -p"
  refused cp.txt || die "a later write to the read-only copy succeeded"
  return 0
}

wf_mv_keeps_readonly() {
  echo a > f
  chmod 444 f || die "chmod failed"
  mv f g || die "mv failed"
  g=$M0/mv-keeps-readonly/g
  owner_writable $g && die "g is writable after the mv (mode $(stat -c %a $g))"
  refused $g || die "a write to the renamed read-only file succeeded"
  is "$(cat $g)" "a" "g"
}

wf_truncate() {
  printf hello > f
  truncate -s 100000 f || die "truncate up failed"
  drop
  is "$(stat -c %s f)" "100000" "size after truncate up"
  is "$(head -c 5 f)" "hello" "head after truncate up"
  is "$(tail -c +6 f | tr -d '\0' | wc -c)" "0" "bytes past the old end that are not zero"
  truncate -s 3 f || die "truncate down failed"
  drop
  is "$(stat -c %s f)" "3" "size after truncate down"
  is "$(cat f)" "hel" "f after truncate down"
}

wf_touch_d() {
  echo a > f; mkdir D
  when="2001-02-03 04:05:06"
  touch -d "$when" f || die "touch -d of a file failed"
  touch -d "$when" D || die "touch -d of a directory failed"
  want=$(epoch "$when")
  is "$(stat -c %Y $M0/touch-d/f)" "$want" "mtime of the file read back"
  is "$(stat -c %Y $M0/touch-d/D)" "$want" "mtime of the directory read back"
}

wf_append_two() {
  : > log; : > /tmp/want
  exec 4>> log 5>> log
  i=0
  while [ $i -lt 40 ]; do
    echo "first $i" >&4; echo "second $i" >&5
    echo "first $i" >> /tmp/want; echo "second $i" >> /tmp/want
    i=$((i + 1))
  done
  exec 4>&- 5>&-
  drop
  same /tmp/want log "O_APPEND from two opens"
}

# ---- names and shapes ---------------------------------------------------

wf_big_dir() {
  mkdir many && cd many || die "mkdir"
  i=0
  while [ $i -lt 5000 ]; do
    : > "a-rather-long-file-name-to-fill-the-listing-$i.txt" || die "create $i failed"
    i=$((i + 1))
  done
  is "$(ls | wc -l)" "5000" "ls | wc -l"
  is "$(ls $M0/big-dir/many | sort -u | wc -l)" "5000" "distinct names in a fresh listing"
  cd .. && rm -rf many || die "rm -rf failed"
  [ -e many ] && die "many is still there: $(ls many | wc -l) names"
  return 0
}

# The host makes 100 000 files of 8.3 names and 20 000 of 200 characters
# (making them through the client would take hours under emulation).
wf_huge_dir() {
  ask_host huge-dir 300
  # busybox's ls takes every entry's status: one listing each (a LOOKUP a
  # name) is what the emulated guest can afford.
  ls many > /tmp/many || die "ls many failed"
  is "$(wc -l < /tmp/many)" "100000" "ls many | wc -l"
  is "$(sort -u /tmp/many | wc -l)" "100000" "distinct names"
  ls $M0/huge-dir/long > /tmp/long || die "ls long failed"
  is "$(wc -l < /tmp/long)" "20000" "ls long | wc -l"
  is "$(sort -u /tmp/long | wc -l)" "20000" "distinct long names"
  rm -f /tmp/many /tmp/long
  rm -rf many long || die "rm -rf failed"
  [ -e many ] && die "many is still there: $(ls many | wc -l) names"
  [ -e long ] && die "long is still there: $(ls long | wc -l) names"
  return 0
}

wf_deep_path() {
  p=.
  i=1
  while [ $i -le 30 ]; do p="$p/level$i"; i=$((i + 1)); done
  mkdir -p "$p" || die "mkdir -p of 30 levels failed"
  echo deep > "$p/f.txt" || die "create at the bottom failed"
  drop
  is "$(cat $M0/deep-path/$p/f.txt)" "deep" "the file 30 levels down"
  is "$(find . -type d | wc -l)" "31" "directories found"
}

wf_blanks() {
  mkdir "dir with blanks" || die "mkdir"
  echo one > "dir with blanks/a name with blanks.txt" || die "create"
  is "$(ls "dir with blanks")" "a name with blanks.txt" "ls"
  mv "dir with blanks/a name with blanks.txt" "dir with blanks/another name.txt" || die "mv"
  is "$(cat "$M0/blanks/dir with blanks/another name.txt")" "one" "cat after mv"
  is "$(ls "$M0/blanks/dir with blanks")" "another name.txt" "ls after mv"
}

wf_case_lookup() {
  echo upper > FILE.TXT
  is "$(cat $M0/case-lookup/file.txt 2>&1)" "upper" "cat file.txt"
  is "$(cat $M0/case-lookup/File.Txt 2>&1)" "upper" "cat File.Txt"
  is "$(ls)" "FILE.TXT" "ls"
}

wf_host_change() {
  echo v1 > f.txt
  is "$(cat $M0/host-change/f.txt)" "v1" "before the change"
  ask_host host-change 60
  # The server answers a READ of the same block within a second from its
  # last reply (a retransmission); a change behind it shows after that.
  sleep 2
  is "$(cat $M0/host-change/f.txt)" "changed on the host" "after the change"
  is "$(cat $M0/host-change/NEW.TXT 2>&1)" "new on the host" "a file the host added"
}

wf_device_name() {
  # busybox's timeout ends with the status of the signal it sent (143)
  timeout 10 cat nul >/dev/null 2>&1
  rc=$?
  [ $rc -eq 143 ] && die "cat nul hung"
  [ $rc -eq 0 ] && die "cat nul succeeded"
  timeout 10 sh -c 'echo x > con.txt' 2>/dev/null
  rc=$?
  [ $rc -eq 143 ] && die "writing con.txt hung"
  [ $rc -eq 0 ] && die "writing con.txt succeeded"
  is "$(ls)" "" "ls"
}

# ---- names DOS cannot hold -----------------------------------------------

# The host puts names DOS cannot hold on the drive (a refused character, a
# letter beyond ASCII, bytes that are no UTF-8, a device name), each file
# holding a word of its own: ls lists every entry under a name the client
# can use, each reads as its host file through that name, and mv through an
# alias renames the host file. Then the host starts the server again with
# HALVEX_CHARSET=latin1: the names are Latin-1 now, and a Latin-1 name the
# shell makes here is UTF-8 on the host (host-names); and again without it.
wf_names() {
  ask_host names 60
  ls > /tmp/names.ls || die "ls failed"
  # HOSTDONE, seven files and a directory
  is "$(wc -l < /tmp/names.ls)" "9" "ls | wc -l ($(tr '\n' ' ' < /tmp/names.ls))"
  is "$(sort -u /tmp/names.ls | wc -l)" "9" "distinct names"
  grep -qx plain.txt /tmp/names.ls || die "plain.txt is not listed"
  bad=$(LC_ALL=C grep '[^ -~]' /tmp/names.ls; grep '[];,+=[]' /tmp/names.ls)
  [ -z "$bad" ] || die "names DOS cannot hold are listed: $bad"
  : > /tmp/names.words
  mueller=
  while IFS= read -r n; do
    [ "$n" = HOSTDONE ] && continue
    if [ -d "$n" ]; then
      cat "$n/inner.txt" >> /tmp/names.words || die "cat $n/inner.txt failed"
    else
      cat "$n" >> /tmp/names.words || die "cat $n failed"
      [ "$(cat "$n")" = mueller ] && mueller=$n
    fi
  done < /tmp/names.ls
  is "$(sort /tmp/names.words | tr '\n' ' ')" "device-name groesse inner latin-1-bytes mueller plain plus semicolon " \
    "the words read through the names listed"
  [ -n "$mueller" ] || die "no name reads as Müller.txt"
  mv "$mueller" renamed.txt || die "mv $mueller renamed.txt failed"
  is "$(cat renamed.txt)" "mueller" "renamed.txt"
  ls | grep -qxF "$mueller" && die "$mueller is still listed after the mv"

  ask_host names-latin1 120 names
  # busybox's ls shows bytes above 0x7F as "?": the shell lists them raw.
  (cd $M0/names && for n in *; do printf '%s\n' "$n"; done) > /tmp/names.ls || die "listing after the restart failed"
  groesse=$(printf 'Gr\366\337e.txt')
  grep -qxF "$groesse" /tmp/names.ls || die "no Latin-1 Größe.txt in: $(tr '\n' ' ' < /tmp/names.ls)"
  grep -qxF "$(printf '\334n\357c\366d\351 dir')" /tmp/names.ls || die "no Latin-1 Ünïcödé dir"
  is "$(cat "$M0/names/$groesse")" "groesse" "Größe.txt in Latin-1"
  is "$(cat "$M0/names/$(printf 'GR\326\337E.TXT')")" "groesse" "GRÖßE.TXT, letter case folded in Latin-1"
  printf 'made in latin-1\n' > "$M0/names/$(printf '\351t\351.txt')" || die "cannot make a Latin-1 name"
  drop
  is "$(cat "$M0/names/$(printf '\311T\311.TXT')")" "made in latin-1" "the Latin-1 name read back"
  ask_host names-ascii 120 names
}

# ---- a restart of the server ---------------------------------------------

RESTART_DIRS="alpha alpha/beta delta delta/eps"
RESTART_FILES="alpha/beta/g1.txt alpha/beta/g2.txt alpha/beta/g3.txt
delta/eps/g1.txt delta/eps/g2.txt delta/eps/g3.txt"

# restart_read WHEN: each of the pass's files reads as itself, through both
# mounts.
restart_read() {
  for f in $RESTART_FILES; do
    is "$(cat $p/$f 2>&1)" "$f of the $p pass" "$f $1"
    is "$(cat $M0/$here/$f 2>&1)" "$f of the $p pass" "$f through $M0 $1"
  done
}
# restart_inodes DIR: the pass's names under DIR with their inode numbers.
restart_inodes() { (cd "$1" && stat -c '%n %i' $RESTART_DIRS $RESTART_FILES alpha/beta/big 2>&1); }
# restart_kernel: what the kernel said of stale handles or changed fileids
# since the pass began.
restart_kernel() { dmesg | tail -n +$((kernel_lines + 1)) | grep -E 'fileid changed|stale|Stale'; }

# restart_pass PASS: the host restarts the server (term: with SIGTERM; kill:
# with SIGKILL) while the client holds handles in ./PASS: files read through
# both mounts, a shell sitting in alpha/beta, and the 20 MB file on its way
# into alpha/beta/big with dd. Afterwards every name the client held reaches
# its own object, with its own inode number.
restart_pass() {
  p=$1
  here=restart/$p       # the pass's directory under $M and $M0
  kernel_lines=$(dmesg | wc -l)
  mkdir -p $p/alpha/beta $p/delta/eps || die "mkdir"
  for f in $RESTART_FILES; do echo "$f of the $p pass" > $p/$f || die "create $f"; done
  restart_read "before the restart"
  shell=; dd=
  trap 'kill $shell $dd 2>/dev/null; restart_kernel' EXIT
  rm -f /tmp/go /tmp/shell.ls /tmp/shell.g2; mkfifo /tmp/go
  (cd $p/alpha/beta && read go < /tmp/go && ls > /tmp/shell.ls && cat g2.txt > /tmp/shell.g2) \
    > /tmp/shell.err 2>&1 &
  shell=$!
  dd if=$D/big.bin of=$p/alpha/beta/big bs=8k conv=fsync 2> /tmp/dd.err &
  dd=$!
  until [ "$(readlink /proc/$shell/cwd)" = "$M/$here/alpha/beta" ]; do
    kill -0 $shell 2>/dev/null || die "the shell did not stay in alpha/beta: $(cat /tmp/shell.err)"
    sleep 0.1
  done
  # The restart once the server holds a megabyte of the file.
  while size=$(stat -c %s $M0/$here/alpha/beta/big 2>/dev/null || echo 0); [ "$size" -lt 1048576 ]; do
    kill -0 $dd 2>/dev/null || break
    sleep 0.1
  done
  restart_inodes $M/$here > /tmp/ino.mnt
  restart_inodes $M0/$here > /tmp/ino.mnt0
  echo "INFO restart-$p: asked for the restart with $((size / 1024)) KB of $(($(stat -c %s $D/big.bin) / 1024)) on the server"
  ask_host restart-$p 120 $here

  # Names met in another order than before.
  is "$(cat $p/delta/eps/g3.txt 2>&1)" "delta/eps/g3.txt of the $p pass" "delta/eps/g3.txt, first after the restart"
  is "$(ls $p/delta/eps 2>&1 | tr '\n' ' ')" "g1.txt g2.txt g3.txt " "ls delta/eps"
  is "$(ls $p/delta 2>&1)" "eps" "ls delta"
  wait $dd || die "dd exited with status $?: $(grep -v records /tmp/dd.err)"
  dd=
  is "$(md5 $M0/$here/alpha/beta/big)" "$(md5 $D/big.bin)" "md5 of alpha/beta/big"
  echo go > /tmp/go
  wait $shell
  shell=
  is "$(tr '\n' ' ' < /tmp/shell.ls)" "big g1.txt g2.txt g3.txt " \
    "ls in the shell sitting in alpha/beta $(head -c 200 /tmp/shell.err)"
  is "$(cat /tmp/shell.g2)" "alpha/beta/g2.txt of the $p pass" "cat g2.txt in that shell"
  # The cached pages go, the client's handles stay: the reads go to the
  # server with the handles from before the restart.
  sync; echo 1 > /proc/sys/vm/drop_caches
  restart_read "after the restart"
  restart_inodes $M/$here > /tmp/ino.after
  same_lines /tmp/ino.mnt /tmp/ino.after "inode numbers through $M"
  restart_inodes $M0/$here > /tmp/ino.after
  same_lines /tmp/ino.mnt0 /tmp/ino.after "inode numbers through $M0"
  # And looked up afresh.
  drop
  restart_inodes $M0/$here > /tmp/ino.after
  same_lines /tmp/ino.mnt0 /tmp/ino.after "inode numbers through $M0 looked up afresh"
  same_lines /tmp/ino.mnt /tmp/ino.mnt0 "inode numbers of the two mounts"
  [ -z "$(restart_kernel)" ] || die "the kernel said: $(restart_kernel | head -3 | tr '\n' ' ')"
}

# The server restarted twice in the middle of a write, first with SIGTERM,
# then with SIGKILL: each pass in a directory of its own, both passes run.
wf_restart() {
  : > /tmp/whys
  for pass in term kill; do
    rm -f /tmp/why
    (restart_pass $pass) && continue
    echo "SIG$(echo $pass | tr a-z A-Z): $(cat /tmp/why 2>/dev/null)" >> /tmp/whys
  done
  [ -s /tmp/whys ] && die "$(sed '$!s/$/;/' /tmp/whys | tr '\n' ' ')"
  return 0
}

# ---- what the DOS design cannot do --------------------------------------
# name | reason | check that would pass on a POSIX file system

xf_hard_link() { echo a > f && ln f g; }
xf_symlink() { ln -s target l; }
xf_chown() { echo a > f && chown 1234:1234 f && is "$(stat -c %u:%g f)" "1234:1234" "owner"; }
xf_mode_bits() { echo a > f && chmod 640 f && is "$(stat -c %a $M0/mode-bits/f)" "640" "mode"; }
xf_odd_second() {
  echo a > f && touch -d "2001-02-03 04:05:07" f &&
    is "$(stat -c %Y $M0/odd-second/f)" "$(epoch '2001-02-03 04:05:07')" "mtime"
}
xf_refused_name() { echo a > 'what?.txt'; }
xf_fifo() { mkfifo p && [ -p $M0/fifo/p ]; }

XFAILS="
hard-link|no links on a DOS drive: LINK is refused
symlink|no symbolic links on a DOS drive: SYMLINK is refused
chown|one owner: every file belongs to the server's user
mode-bits|the read-only bit is the only permission
odd-second|DOS keeps time stamps in 2-second steps
refused-name|DOS refuses names holding characters such as ? * : < > and the quote
fifo|no special files on a DOS drive
"

WORKFLOWS="copy-small copy-20mb tar cp-a ls-find-du-df mkdir-p mv-file mv-across mv-onto
mv-dir mv-dir-across mv-open-fd editor-save rm-open-file chmod-ro create-readonly
mv-keeps-readonly truncate touch-d append-two big-dir deep-path blanks case-lookup host-change
device-name"

chosen() { [ -z "$only" ] || echo ",$only," | grep -q ",$1,"; }

# run KIND NAME [REASON]: runs one workflow in a fresh directory, in a subshell.
run() {
  kind=$1; name=$2; reason=$3
  chosen "$name" || return 0
  fn=$(echo "$name" | tr '-' '_')
  rm -f /tmp/why
  mkdir -p "$M/$name" || { echo "FAIL $name: cannot make $M/$name"; return 0; }
  start=$(date +%s)
  (cd "$M/$name" && "${kind}_$fn") </dev/null >/tmp/out 2>&1
  rc=$?
  grep '^INFO ' /tmp/out
  why=$(cat /tmp/why 2>/dev/null || echo "exit status $rc")
  took=$(( $(date +%s) - start ))
  if [ "$kind" = xf ]; then
    if [ $rc -eq 0 ]; then echo "XPASS $name: $reason"; else echo "XFAIL $name: $reason"; fi
  elif [ $rc -eq 0 ]; then
    echo "PASS $name"
  else
    echo "FAIL $name: $why"
    sed 's/^/  | /' /tmp/out | head -8
  fi
  echo "TIME $name $took"
}

mkdir -p $M
# Workflows that take too long under emulation for every run: only when named.
LONG_WORKFLOWS="huge-dir"
RESTART_WORKFLOWS="names restart"

for name in $WORKFLOWS; do run wf "$name"; done
[ -n "$only" ] && for name in $LONG_WORKFLOWS; do run wf "$name"; done
echo "$XFAILS" | while IFS='|' read -r name reason; do
  [ -n "$name" ] && run xf "$name" "$reason"
done
# Workflows that restart the server: after all others, so that a server that
# loses its handles in a restart spoils no other workflow.
for name in $RESTART_WORKFLOWS; do run wf "$name"; done
