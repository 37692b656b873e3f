#!/usr/bin/env bash
# Reliability of our TFTP server between two network namespaces that this script creates and
# removes (root only):
#
#   cli: c0 10.203.0.2 ---- s0 10.203.0.1 :69 relay (duplication, delay, reordering) -> orvtftpd 127.0.0.1
#
# Loss: an nftables rule on the netdev ingress hook of both veth ends drops LOSS % of UDP packets.
#  1. RUNS transfers of a SIZE_MIB image by curl through loss and duplication: all byte-identical.
#  2. A client that sends every ACK three times gets no DATA beyond the blocks and the server's
#     own timer resends.
#  3. A silent client gets the first DATA and exactly the capped number of resends, and its
#     transfer is reported failed.
#  4. FLOOD read requests never acknowledged: the server's sockets (one socket and one open
#     file per transfer, 64 transfers at most), threads and memory stay
#     bounded, and every transfer is reaped.
#
# Usage: bench/tftp_reliability.sh ORVTFTPD [--quick]
#   env: RUNS (20) SIZE_MIB (33) LOSS (10) DUP (5) DELAY_MS (0) REORDER (0) BLKSIZE (none: 512
#   lock-step) FLOOD (1000). --quick: one 1 MiB run and 200 requests, for ctest.
set -u
orvtftpd=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
tools=$here/tftp_tools.py
source "$here/../scripts/netns-helpers.sh"
orvt_require_root
for c in curl nft python3 cmp; do
  command -v "$c" >/dev/null || { echo "SKIP: $c is not installed"; exit 77; }
done
RUNS=${RUNS:-20} SIZE_MIB=${SIZE_MIB:-33} LOSS=${LOSS:-10} DUP=${DUP:-5} FLOOD=${FLOOD:-1000}
DELAY_MS=${DELAY_MS:-0} REORDER=${REORDER:-0}
if [ "${2:-}" = --quick ]; then RUNS=1 SIZE_MIB=1 FLOOD=200; fi
fail=0
verdict() { if [ "$1" = ok ]; then echo "ok   $2"; else echo "FAIL $2"; fail=1; fi; }

orvt_ns_add srv && orvt_ns_add cli || exit 1
srv=$ORVT_PREFIX-srv cli=$ORVT_PREFIX-cli
orvt_link "$srv" s0 10.203.0.1/24 "$cli" c0 10.203.0.2/24 || exit 1
for pair in "$srv s0" "$cli c0"; do
  set -- $pair
  ip netns exec "$1" nft -f - <<NFT || exit 1
table netdev loss {
  chain ingress { type filter hook ingress device $2 priority 0; meta protocol ip udp dport != 0 numgen random mod 100 < $LOSS drop; }
}
NFT
done

# start_server NAME PORT IMAGE_BYTES [orvtftpd options]: serves a fresh random image after a
# 4-byte header; the image is left in $ORVT_WORK/NAME.img, the pid in $server_pid.
start_server() {
  local name=$1 port=$2 bytes=$3
  shift 3
  head -c "$bytes" /dev/urandom >"$ORVT_WORK/$name.img"
  { printf 'HDR!'; cat "$ORVT_WORK/$name.img"; } >"$ORVT_WORK/$name.fw"
  ip netns exec "$srv" "$orvtftpd" --listen "127.0.0.1:$port" --file "$ORVT_WORK/$name.fw" --offset 4 "$@" \
    >"$ORVT_WORK/$name.out" 2>"$ORVT_WORK/$name.err" &
  server_pid=$!
  ORVT_PIDS+=("$server_pid")
  for _ in $(seq 100); do grep -q '^listening' "$ORVT_WORK/$name.out" && return 0; sleep 0.1; done
  echo "orvtftpd $name did not start"; cat "$ORVT_WORK/$name.err"; exit 1
}

# 1. Transfers through loss and duplication.
start_server big 6969 $((SIZE_MIB * 1024 * 1024))
orvt_start_bg "$srv" "$ORVT_WORK/relay.log" python3 "$tools" relay 10.203.0.1:69 127.0.0.1:6969 \
  --dup "$(awk "BEGIN {print $DUP / 100}")" --delay "$DELAY_MS" --reorder "$(awk "BEGIN {print $REORDER / 100}")" --seconds 7200
orvt_wait_ready "$ORVT_WORK/relay.log" "$ORVT_LAST_PID" || exit 1
opts=(--tftp-no-options)
[ -n "${BLKSIZE:-}" ] && opts=(--tftp-blksize "$BLKSIZE")
identical=0
for run in $(seq "$RUNS"); do
  rm -f "$ORVT_WORK/got"
  start=$(date +%s.%N)
  ip netns exec "$cli" timeout 1800 curl -sS "${opts[@]}" -o "$ORVT_WORK/got" tftp://10.203.0.1/fw.bin
  rc=$?
  secs=$(awk "BEGIN {print $(date +%s.%N) - $start}")
  if [ $rc -eq 0 ] && cmp -s "$ORVT_WORK/big.img" "$ORVT_WORK/got"; then
    identical=$((identical + 1))
  fi
  echo "run $run: curl exit $rc, $(printf '%.1f' "$secs") s, identical $identical/$run"
done
# A transfer whose last ACK was lost ends only after its resends: wait for every outcome.
for _ in $(seq 600); do [ "$(grep -c '^complete' "$ORVT_WORK/big.out")" -ge "$RUNS" ] && break; sleep 0.1; done
echo "server: $(grep -c '^complete ok' "$ORVT_WORK/big.out") reported ok, $(grep -c '^complete failed' "$ORVT_WORK/big.out") failed (a lost last ACK is a failure: the client never confirmed)"
grep -o 'done: .*' "$ORVT_WORK/big.err" | head -3
[ "$identical" -eq "$RUNS" ] && verdict ok "$SIZE_MIB MiB, $LOSS % loss each way, $DUP % duplication: $identical of $RUNS byte-identical" \
  || verdict fail "$SIZE_MIB MiB, $LOSS % loss each way, $DUP % duplication: $identical of $RUNS byte-identical"

# The remaining checks talk to the server inside its namespace, without loss.
# 2. Every ACK three times.
start_server dup 6970 $((2 * 1024 * 1024 + 100))
read -r _ packets _ blocks < <(ip netns exec "$srv" python3 "$tools" dupack 127.0.0.1 6970 3)
sleep 0.5
resends=$(grep -o 'done: [0-9]* bytes, [0-9]* resends' "$ORVT_WORK/dup.err" | awk '{print $4}')
[ -n "$resends" ] && [ "$packets" -eq $((blocks + resends)) ] && [ "$blocks" -eq 4097 ] \
  && verdict ok "ACK sent three times: $packets DATA for $blocks blocks, $resends timer resends" \
  || verdict fail "ACK sent three times: $packets DATA for $blocks blocks, ${resends:-?} timer resends"

# 3. A silent client, with 5 resends at most.
start_server silent 6971 100000 --timing 50,10,200,5
read -r _ packets < <(ip netns exec "$srv" python3 "$tools" silent 127.0.0.1 6971 10)
for _ in $(seq 100); do grep -q '^complete' "$ORVT_WORK/silent.out" && break; sleep 0.1; done
[ "$packets" -eq 6 ] && grep -q '^complete failed' "$ORVT_WORK/silent.out" \
  && verdict ok "silent client: $packets DATA (1 + 5 resends), reported failed" \
  || verdict fail "silent client: $packets DATA, outcome: $(cat "$ORVT_WORK/silent.out" | tail -1)"

# 4. Requests never acknowledged.
start_server flood 6972 1000000 --timing 20,10,40,3 --quiet
pid=$server_pid
usage() { echo "$(ls /proc/$pid/fd | wc -l) $(ls /proc/$pid/task | wc -l) $(awk '/VmRSS/ {print $2}' /proc/$pid/status)"; }
read -r fd0 th0 rss0 < <(usage)
ip netns exec "$srv" python3 "$tools" flood 127.0.0.1 6972 "$FLOOD" >/dev/null &
flooder=$!
maxfd=0 maxth=0 maxrss=0
while kill -0 $flooder 2>/dev/null; do
  read -r fd th rss < <(usage)
  [ "$fd" -gt $maxfd ] && maxfd=$fd; [ "$th" -gt $maxth ] && maxth=$th; [ "$rss" -gt $maxrss ] && maxrss=$rss
  sleep 0.05
done
wait $flooder
# Every accepted transfer ends within its resends (3 at most 40 ms apart): wait for quiet.
prev=-1
for _ in $(seq 100); do
  read -r fd th rss < <(usage)
  [ "$fd" -gt $maxfd ] && maxfd=$fd; [ "$rss" -gt $maxrss ] && maxrss=$rss
  done_count=$(grep -c '^complete' "$ORVT_WORK/flood.out")
  [ "$fd" -eq "$fd0" ] && [ "$done_count" -eq "$prev" ] && break
  prev=$done_count
  sleep 0.2
done
read -r fd1 th1 rss1 < <(usage)
completed=$(grep -c '^complete failed' "$ORVT_WORK/flood.out")
echo "flood: $FLOOD requests, $completed transfers reported failed (others refused: server busy);" \
  "fds $fd0 -> max $maxfd -> $fd1, threads $th0 -> max $maxth -> $th1, RSS ${rss0} -> max ${maxrss} -> ${rss1} KiB"
[ "$fd1" -eq "$fd0" ] && [ "$th1" -eq "$th0" ] && [ "$maxfd" -le $((fd0 + 2 * 64 + 4)) ] && [ "$maxrss" -le $((rss0 + 200000)) ] && [ "$completed" -ge 1 ] \
  && verdict ok "flood of $FLOOD unacknowledged requests: bounded and reaped" \
  || verdict fail "flood of $FLOOD unacknowledged requests"
exit $fail
