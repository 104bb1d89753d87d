#!/usr/bin/env bash
# Makes the guest's initramfs in OUT: static busybox, the guest's init and
# workflows, and the data the workflows copy (made afresh each run).
# Usage: make-initramfs.sh OUT   (writes OUT/initramfs.cpio.gz)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
root=$out/rootfs
rm -rf "$root"
mkdir -p "$root"/{bin,proc,sys,dev,tmp,mnt,mnt0,interop,data}
cp /bin/busybox "$root/bin/busybox"
cp "$here/guest/init" "$root/init"
cp "$here/guest/workflows.sh" "$root/interop/workflows.sh"
chmod 755 "$root/init"

data=$root/data
# Stamps on even seconds: a DOS drive keeps times in 2-second steps.
stamp=@1262304000   # 2010-01-01 00:00:00 UTC
for i in $(seq 1 200); do echo "line $i of a small text file"; done > "$data/small.txt"
head -c $((20 * 1024 * 1024)) /dev/urandom > "$data/big.bin"

# A tree for cp -a: nested directories, files of several sizes.
t=$data/tree
mkdir -p "$t/docs/old" "$t/src/lib/deep" "$t/empty"
echo readme > "$t/README.TXT"
head -c 70000 /dev/urandom > "$t/docs/manual.bin"
seq 1 3000 > "$t/docs/old/numbers.txt"
for i in 1 2 3; do echo "source $i" > "$t/src/lib/deep/mod$i.c"; done
: > "$t/src/empty.txt"
find "$t" -exec touch -h -d "$stamp" {} +

# An archive with nested directories, and one of read-only files.
a=$out/archive
rm -rf "$a"; mkdir -p "$a/nested/one/two/three" "$a/nested/side"
for i in $(seq 1 5); do head -c $((i * 3000)) /dev/urandom > "$a/nested/one/f$i.bin"; done
echo bottom > "$a/nested/one/two/three/bottom.txt"
echo side > "$a/nested/side/side.txt"
find "$a/nested" -exec touch -h -d "$stamp" {} +
tar -C "$a/nested" --owner=0 --group=0 -cf "$data/nested.tar" .

mkdir -p "$data/ro"
seq 1 500 > "$data/ro/r1.txt"
head -c 9000 /dev/urandom > "$data/ro/r2.txt"
chmod 0444 "$data/ro/r1.txt" "$data/ro/r2.txt"
touch -d "$stamp" "$data/ro/r1.txt" "$data/ro/r2.txt"
tar -C "$data/ro" --owner=0 --group=0 -cf "$data/ro.tar" r1.txt r2.txt

(cd "$root" && find . | cpio -o -H newc --quiet) | gzip -1 > "$out/initramfs.cpio.gz"
