#!/usr/bin/env bash
# Turns the RPC-over-TCP connections of a capture into a capture of one UDP
# datagram a record, for tshark to dissect as it dissects the UDP round.
#
# tshark loses its place in an RPC stream when a record mark is split across
# two segments (a 4-byte mark of which a segment holds 1 to 3 bytes), and
# reads what follows as data until a segment happens to start a record; with
# 8 KB records in 1460-byte segments that is every few hundred records. Here
# each connection's bytes (tshark's "follow") are cut at the record marks,
# fragments joined, and each record written as a datagram between the same
# ports, in the order it completed.
#
# Usage: records.sh CAPTURE OUT.pcapng
# Prints a line per fault in the record marking (a connection ending inside
# a record, a fragment past the limit) and exits 1 if there was one.
set -euo pipefail
capture=$1
result=$2
work=$(mktemp -d /tmp/halvex-records.XXXXXX)
trap 'rm -rf "$work"' EXIT

streams=$(tshark -r "$capture" -Y 'tcp.flags.syn == 1 && tcp.flags.ack == 0' -T fields -e tcp.stream \
  2>/dev/null | sort -un)
follow=()
for s in $streams; do follow+=(-z "follow,tcp,raw,$s"); done
: > "$work/faults"
if [ ${#follow[@]} -gt 0 ]; then
  # A section per connection: its two ends, then a line of hex per segment,
  # those from node 1 indented by a tab. Writes, per connection, the records
  # ("I hex" from the client, "O hex" from the server) to stream-N.txt and
  # the ports to stream-N.ports.
  tshark -r "$capture" -q "${follow[@]}" 2>/dev/null | awk -v dir="$work" '
    function hexval(h,   i, v) {
      v = 0
      for (i = 1; i <= length(h); i++) v = v * 16 + index("0123456789abcdef", substr(h, i, 1)) - 1
      return v
    }
    function port(node) { sub(/.*:/, "", node); return node + 0 }
    function finish(   d) {
      if (stream == "") return
      for (d = 0; d <= 1; d++)
        if (need[d] > 0 || mark[d] != "" || rec[d] != "")
          printf "connection to port %d: the %s ends inside a record\n", sport, (d == cnode ? "client" : "server") >> (dir "/faults")
      stream = ""
    }
    function take(d, h,   pos, n, k, v) {
      pos = 1; n = length(h)
      while (pos <= n) {
        if (need[d] == 0) {
          k = 8 - length(mark[d]); if (k > n - pos + 1) k = n - pos + 1
          mark[d] = mark[d] substr(h, pos, k); pos += k
          if (length(mark[d]) < 8) break
          v = hexval(mark[d]); mark[d] = ""
          last[d] = v >= 2147483648; if (last[d]) v -= 2147483648
          if (v > 1048576) {
            printf "connection to port %d: a fragment of %d bytes\n", sport, v >> (dir "/faults")
            bad[d] = 1
          }
          need[d] = 2 * v
        } else {
          k = need[d]; if (k > n - pos + 1) k = n - pos + 1
          if (!bad[d]) rec[d] = rec[d] substr(h, pos, k)
          pos += k; need[d] -= k
        }
        if (need[d] == 0 && last[d] && !bad[d]) {
          print (d == cnode ? "I " : "O ") rec[d] > (dir "/stream-" stream ".txt")
          rec[d] = ""; last[d] = 0
        }
      }
    }
    /^Filter: tcp.stream eq / { finish(); stream = $4; nodes = 0; next }
    /^Node [01]: / {
      p[$2 + 0] = port($3)
      if (++nodes == 2) {
        # the server is the end on one of the service ports
        cnode = (p[1] == 111 || p[1] == 1058 || p[1] == 2049) ? 0 : 1
        sport = p[1 - cnode]
        print p[cnode], sport > (dir "/stream-" stream ".ports")
        for (d = 0; d <= 1; d++) { need[d] = 0; mark[d] = ""; rec[d] = ""; last[d] = 0; bad[d] = 0 }
        printf "" > (dir "/stream-" stream ".txt")
      }
      next
    }
    /^=+$/ { finish(); next }
    stream != "" && /^\t?[0-9a-f]+$/ {
      d = /^\t/ ? 1 : 0
      h = $0; sub(/^\t/, "", h)
      take(d, h)
    }
    END { finish() }'
fi

parts=()
for ports in "$work"/stream-*.ports; do
  [ -e "$ports" ] || continue
  read -r cport sport < "$ports"
  txt=${ports%.ports}.txt
  [ -s "$txt" ] || continue
  # text2pcap (4.0) writes a byte past the end of a file whose size is a whole
  # number of pages, and crashes: such a file gets an empty line more.
  [ $(( $(stat -c %s "$txt") % $(getconf PAGESIZE) )) -ne 0 ] || echo >> "$txt"
  text2pcap -q -n -D -r '^(?<dir>[IO]) (?<data>[0-9a-f]+)$' -4 127.0.0.1,127.0.0.1 -u "$cport,$sport" \
    "$txt" "${txt%.txt}.pcapng" >/dev/null 2>&1
  parts+=("${txt%.txt}.pcapng")
done
if [ ${#parts[@]} -gt 0 ]; then
  mergecap -a -F pcapng -w "$result" "${parts[@]}"
else
  # no connection: an empty capture
  text2pcap -q -n /dev/null "$result" >/dev/null 2>&1
fi
cat "$work/faults"
[ ! -s "$work/faults" ]
