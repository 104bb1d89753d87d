# A GlusterFS volume of two bricks on loopback, for make gluster: sourced by
# scripts/gluster/run.sh inside a network, mount and host-name namespace of
# its own (unshare -n -m -u), so that glusterd, its bricks and its state
# (/var/lib/glusterd and /var/log/glusterfs, bind-mounted over with folders
# of the run's own, and a /run of its own, where the command line finds
# glusterd's socket) never meet the machine's or another run's.
#
# volume_up DIR: in DIR makes the bricks (DIR/brick1, DIR/brick2), starts
# glusterd, creates and starts the replica-2 volume "halvex" on them and
# mounts it twice with the FUSE client, as two machines would:
# DIR/node1 and DIR/node2. Returns non-zero, with why in $volume_why, when
# it cannot. volume_down: unmounts and stops everything volume_up started.
# The host name in the bricks is the namespace's own, "halvex-gluster",
# which the namespace's /etc/hosts gives as 127.0.0.1 (glusterd's parser
# refuses an address there).

volume_host=halvex-gluster
volume_name=halvex
volume_dir=
volume_glusterd=
volume_why=

volume_up() {
  volume_dir=$1
  local d=$volume_dir
  mkdir -p "$d/lib" "$d/log" "$d/brick1" "$d/brick2" "$d/node1" "$d/node2"
  ip link set lo up
  hostname "$volume_host"
  printf '127.0.0.1 localhost %s\n' "$volume_host" > "$d/hosts"
  mount --bind "$d/hosts" /etc/hosts
  mkdir -p /var/lib/glusterd /var/log/glusterfs
  mount --bind "$d/lib" /var/lib/glusterd
  mount --bind "$d/log" /var/log/glusterfs
  mount -t tmpfs -o mode=0755 tmpfs /run
  mkdir -p /run/gluster
  # The package's hook scripts (Samba, NFS-Ganesha, CTDB) stay out: they
  # would touch the machine's services.
  mkdir -p /var/lib/glusterd/hooks/1
  glusterd -N --log-file="$d/log/glusterd.log" >/dev/null 2>&1 &
  volume_glusterd=$!
  local i
  for i in $(seq 1 100); do
    gluster --mode=script pool list >/dev/null 2>&1 && break
    kill -0 "$volume_glusterd" 2>/dev/null || { volume_why="glusterd exited at once (see $d/log/glusterd.log)"; return 1; }
    sleep 0.2
  done
  gluster --mode=script pool list >/dev/null 2>&1 || { volume_why="glusterd does not answer"; return 1; }
  # force: the bricks lie on the root file system.
  if ! gluster --mode=script volume create "$volume_name" replica 2 \
      "$volume_host:$d/brick1" "$volume_host:$d/brick2" force >"$d/log/create.log" 2>&1 ||
     ! gluster --mode=script volume start "$volume_name" >>"$d/log/create.log" 2>&1; then
    volume_why="the volume was not made: $(tail -1 "$d/log/create.log")"
    return 1
  fi
  local n
  for n in node1 node2; do
    if ! mount -t glusterfs "$volume_host:/$volume_name" "$d/$n" 2>"$d/log/mount-$n.log"; then
      volume_why="mount -t glusterfs failed: $(tail -1 "$d/log/mount-$n.log")"
      return 1
    fi
  done
  # The FUSE client comes up before its bricks are all reached: wait until
  # what one node writes the other reads.
  for i in $(seq 1 100); do
    echo ready > "$d/node1/.ready" 2>/dev/null && [ "$(cat "$d/node2/.ready" 2>/dev/null)" = ready ] && break
    sleep 0.2
  done
  rm -f "$d/node1/.ready"
  return 0
}

volume_down() {
  [ -n "$volume_dir" ] || return 0
  local d=$volume_dir n p
  for n in node1 node2; do mountpoint -q "$d/$n" && { umount "$d/$n" || umount -l "$d/$n"; }; done
  if [ -n "$volume_glusterd" ]; then
    gluster --mode=script volume stop "$volume_name" force >/dev/null 2>&1 || true
    # The self-heal daemon and any brick left, by their pid files.
    for p in $(find /run/gluster -name '*.pid' 2>/dev/null); do kill "$(cat "$p")" 2>/dev/null || true; done
    kill "$volume_glusterd" 2>/dev/null || true
    wait "$volume_glusterd" 2>/dev/null || true
  fi
  volume_dir=
}
