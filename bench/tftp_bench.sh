#!/usr/bin/env bash
# Speed of our TFTP server against tftpd-hpa, atftpd and dnsmasq, with the same client, file and
# link, between two network namespaces created and removed here (root only):
#
#   cli: c0 10.204.0.2 ---- s0 10.204.0.1 :69  (one server at a time)
#
#  lockstep  4 MiB and 33 MiB, curl without options (512-byte lock-step), every server
#  window     33 MiB, atftp asking blksize 1468 and windowsize 8, ours against atftpd
#  rtt        1 MiB in lock-step through a relay that holds each packet 1 ms (2 ms round trip):
#             the share of the lock-step limit reached, ours and tftpd-hpa. The limit is the
#             blocks times the round trip measured through the same relay (UDP echo, median),
#             so that the relay's own time is not counted against the server.
#  loss       256 KiB in lock-step, 5 % loss each way (nftables), every server
#
#  median     4 MiB in 512-byte lock-step (curl), RUNS (default 5) runs per server, the servers
#             taken in turn within each round; prints each median and best-peer median / ours
#             (1.00 or more: ours at least as fast)
#  campaign   1, 8, 32 and 64 curl clients fetching the same 1 MiB image at once in lock-step,
#             ours, atftpd and dnsmasq: wall time of the whole fetch, aggregate rate, the
#             server's CPU time per MiB served (its own and its reaped children's, from
#             /proc/PID/stat), and its peak memory (VmHWM) and threads at the end
#
# Times are the best of REPEAT (default 3) runs; a ratio below 1 means ours is faster.
# Usage: bench/tftp_bench.sh ORVTFTPD [section ...]   (a release build of orvtftpd is meant)
# The peers come from Debian: dnsmasq-base is installed if missing; tftpd-hpa and atftpd are
# unpacked from their packages into a work directory.
set -u
orvtftpd=$(readlink -f "$1")
shift
sections=("$@")
[ ${#sections[@]} -eq 0 ] && sections=(lockstep window rtt loss median campaign)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/netns-helpers.sh"
orvt_require_root
REPEAT=${REPEAT:-3}

# tftpd-hpa and atftpd conflict as packages (both install in.tftpd), so both binaries are
# unpacked from their packages into the work directory and nothing on the machine changes.
command -v dnsmasq >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends dnsmasq-base >/dev/null || exit 1
for pkg in tftpd-hpa atftpd; do
  (cd "$ORVT_WORK" && apt-get download "$pkg" >/dev/null 2>&1 && dpkg-deb -x "${pkg}"_*.deb "$pkg") || { echo "$pkg unavailable"; exit 1; }
done
hpa=$ORVT_WORK/tftpd-hpa/usr/sbin/in.tftpd
atftpd=$ORVT_WORK/atftpd/usr/sbin/atftpd

orvt_ns_add srv && orvt_ns_add cli || exit 1
srv=$ORVT_PREFIX-srv cli=$ORVT_PREFIX-cli
orvt_link "$srv" s0 10.204.0.1/24 "$cli" c0 10.204.0.2/24 || exit 1
root=$ORVT_WORK/root
mkdir -p "$root"
chmod 755 "$ORVT_WORK" "$root"

server_pid=
stop_server() {
  [ -n "$server_pid" ] && { kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; }
  server_pid=
}
# start_server NAME ADDRESS PORT: one of ours, hpa, atftpd, dnsmasq, serving $root/fw.bin.
start_server() {
  stop_server
  local cmd
  case $1 in
    ours) cmd=("$orvtftpd" --listen "$2:$3" --file "$root/fw.bin" --quiet ${ORV_TIMING:+--timing "$ORV_TIMING"}) ;;
    hpa) cmd=("$hpa" -L -u root -a "$2:$3" -s "$root") ;;
    atftpd) cmd=("$atftpd" --daemon --no-fork --user root --group root --bind-address "$2" --port "$3" --logfile /dev/null "$root") ;;
    dnsmasq) cmd=(dnsmasq -k -C /dev/null --port=0 --enable-tftp --tftp-root="$root" --tftp-max=64 --listen-address="$2" --bind-interfaces --user=root
                  --pid-file="$ORVT_WORK/dnsmasq.pid" --log-facility=/dev/null) ;;
  esac
  ip netns exec "$srv" "${cmd[@]}" >"$ORVT_WORK/$1.log" 2>&1 &
  server_pid=$!
  ORVT_PIDS+=("$server_pid")
  for _ in $(seq 100); do
    ip netns exec "$srv" ss -Hlun "sport = :$3" | grep -q . && return 0
    sleep 0.05
  done
  echo "$1 did not start"; cat "$ORVT_WORK/$1.log"; return 1
}

# best_time COMMAND...: runs the client REPEAT times in cli; prints the best time in seconds, or
# "fail" when a run fails or its result differs.
best_time() {
  local best= t s rc
  for _ in $(seq "$REPEAT"); do
    rm -f "$ORVT_WORK/got"
    s=$(date +%s.%N)
    ip netns exec "$cli" timeout "${CLIENT_TIMEOUT:-900}" "$@" >"$ORVT_WORK/client.log" 2>&1
    rc=$?
    t=$(awk "BEGIN {print $(date +%s.%N) - $s}")
    if [ $rc -ne 0 ] || ! cmp -s "$root/fw.bin" "$ORVT_WORK/got"; then echo fail; return; fi
    best=$(awk "BEGIN {b = \"$best\"; print (b == \"\" || $t < b) ? $t : b}")
  done
  echo "$best"
}
curl_plain=(curl -sS --tftp-no-options -o "$ORVT_WORK/got" tftp://10.204.0.1/fw.bin)
# The round-trip check uses curl too (RTT_CLIENT=tftp takes tftp-hpa's client, slower here).
if [ "${RTT_CLIENT:-curl}" = curl ]; then rtt_client=("${curl_plain[@]}"); else rtt_client=(tftp -m binary 10.204.0.1 -c get fw.bin "$ORVT_WORK/got"); fi
ratio() { awk "BEGIN {if (\"$1\" == \"fail\" || \"$2\" == \"fail\") print \"-\"; else printf \"%.2f\", $1 / $2}"; }

image() { head -c "$1" /dev/urandom >"$root/fw.bin"; chmod 644 "$root/fw.bin"; }

compare() { # label, client command...: every server, ratios against ours
  local label=$1 ours t
  shift
  declare -A times
  for s in ours hpa atftpd dnsmasq; do
    start_server "$s" 10.204.0.1 69 || { times[$s]=fail; continue; }
    times[$s]=$(best_time "$@")
  done
  stop_server
  ours=${times[ours]}
  printf '%-28s ours %8s s | tftpd-hpa %8s s (ours/hpa %s) | atftpd %8s s (%s) | dnsmasq %8s s (%s)\n' "$label" \
    "$ours" "${times[hpa]}" "$(ratio "$ours" "${times[hpa]}")" "${times[atftpd]}" "$(ratio "$ours" "${times[atftpd]}")" \
    "${times[dnsmasq]}" "$(ratio "$ours" "${times[dnsmasq]}")"
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Clock ticks of CPU a process and its reaped children used.
cpu_ticks() { awk '{print $14 + $15 + $16 + $17}' "/proc/$1/stat"; }

# campaign_run SERVER COUNT: COUNT clients at once; prints "wall_s cpu_s hwm_kib threads".
campaign_run() {
  local s=$1 n=$2 t0 t1 c0 c1 i pids=() failed=0
  start_server "$s" 10.204.0.1 69 || { echo fail; return; }
  c0=$(cpu_ticks "$server_pid")
  t0=$(date +%s.%N)
  for i in $(seq "$n"); do
    ip netns exec "$cli" timeout 300 curl -sS --tftp-no-options -o "$ORVT_WORK/got.$i" tftp://10.204.0.1/fw.bin &
    pids+=($!)
  done
  for i in "${pids[@]}"; do wait "$i" || failed=1; done
  t1=$(date +%s.%N)
  c1=$(cpu_ticks "$server_pid")
  local hwm threads
  hwm=$(awk '/VmHWM/ {print $2}' "/proc/$server_pid/status")
  threads=$(awk '/Threads/ {print $2}' "/proc/$server_pid/status")
  for i in $(seq "$n"); do cmp -s "$root/fw.bin" "$ORVT_WORK/got.$i" || failed=1; rm -f "$ORVT_WORK/got.$i"; done
  stop_server
  [ $failed -eq 0 ] || { echo fail; return; }
  echo "$(awk "BEGIN {print $t1 - $t0}") $(awk "BEGIN {print ($c1 - $c0) / $(getconf CLK_TCK)}") $hwm $threads"
}

for section in "${sections[@]}"; do
  case $section in
    lockstep)
      for mib in 4 33; do
        image $((mib * 1024 * 1024))
        compare "$mib MiB, 512 lock-step" "${curl_plain[@]}"
      done ;;
    window)
      image $((33 * 1024 * 1024))
      atftp_win=(atftp --option "blksize 1468" --option "windowsize 8" --get -r fw.bin -l "$ORVT_WORK/got" 10.204.0.1 69)
      start_server ours 10.204.0.1 69 && t_ours=$(best_time "${atftp_win[@]}")
      start_server atftpd 10.204.0.1 69 && t_atftpd=$(best_time "${atftp_win[@]}")
      stop_server
      echo "33 MiB, blksize 1468 windowsize 8 (atftp): ours $t_ours s | atftpd $t_atftpd s (ours/atftpd $(ratio "$t_ours" "$t_atftpd"))" ;;
    rtt)
      image $((1024 * 1024))
      blocks=$((1024 * 1024 / 512 + 1))
      orvt_start_bg "$srv" "$ORVT_WORK/relay.log" python3 "$here/tftp_tools.py" relay 10.204.0.1:69 127.0.0.1:6969 --delay 1 --seconds 3600
      orvt_wait_ready "$ORVT_WORK/relay.log" "$ORVT_LAST_PID" || exit 1
      orvt_start_bg "$srv" "$ORVT_WORK/echo.log" python3 "$here/tftp_tools.py" echo 127.0.0.1:6969 30
      orvt_wait_ready "$ORVT_WORK/echo.log" "$ORVT_LAST_PID" || exit 1
      rtt=$(ip netns exec "$cli" python3 "$here/tftp_tools.py" ping 10.204.0.1 69 500)
      kill "$ORVT_LAST_PID"; wait "$ORVT_LAST_PID" 2>/dev/null
      for s in ours hpa; do
        start_server "$s" 127.0.0.1 6969 || continue
        t=$(best_time "${rtt_client[@]}")
        echo "1 MiB lock-step at 2 ms RTT, $s, ${rtt_client[0]}: $t s; round trip through the relay $rtt ms; share of the lock-step limit ($blocks x $rtt ms): $(awk "BEGIN {if (\"$t\" == \"fail\") print \"-\"; else printf \"%.1f %%\", $blocks * $rtt / 1000 / $t * 100}")"
      done
      stop_server ;;
    median)
      image $((4 * 1024 * 1024))
      declare -A runs=()
      for _ in $(seq "${RUNS:-5}"); do
        for s in ours hpa atftpd dnsmasq; do
          start_server "$s" 10.204.0.1 69 || continue
          t=$(REPEAT=1 best_time "${curl_plain[@]}")
          [ "$t" = fail ] || runs[$s]+="$t "
        done
      done
      stop_server
      best_peer=
      line=
      for s in ours hpa atftpd dnsmasq; do
        m=$(echo "${runs[$s]:-}" | tr ' ' '\n' | grep . | median)
        line+="$s ${m:-fail} s | "
        [ "$s" != ours ] && [ -n "$m" ] && best_peer=$(awk "BEGIN {b = \"$best_peer\"; print (b == \"\" || $m < b) ? $m : b}")
      done
      ours_m=$(echo "${runs[ours]:-}" | tr ' ' '\n' | grep . | median)
      echo "4 MiB, 512 lock-step, median of ${RUNS:-5} interleaved runs: ${line}best peer / ours $(ratio "$best_peer" "$ours_m")" ;;
    campaign)
      image $((1024 * 1024))
      for n in ${CAMPAIGN_COUNTS:-1 8 32 64}; do
        for s in ${CAMPAIGN_SERVERS:-ours atftpd dnsmasq}; do
          read -r wall cpu hwm threads < <(campaign_run "$s" "$n")
          if [ "$wall" = fail ]; then echo "$n clients, $s: failed"; continue; fi
          printf '%2d clients, %-7s wall %6.3f s, aggregate %7.2f MiB/s, CPU %6.3f s/MiB served, peak memory %6d KiB, threads %d\n' \
            "$n" "$s" "$wall" "$(awk "BEGIN {print $n / $wall}")" "$(awk "BEGIN {print $cpu / $n}")" "$hwm" "$threads"
        done
      done ;;
    loss)
      image $((256 * 1024))
      for pair in "$srv s0" "$cli c0"; do
        set -- $pair
        ip netns exec "$1" nft -f - <<NFT || exit 1
table netdev loss {
  chain ingress { type filter hook ingress device $2 priority 0; meta protocol ip udp dport != 0 numgen random mod 100 < 5 drop; }
}
NFT
      done
      compare "256 KiB, 5 % loss each way" "${curl_plain[@]}"
      for ns in "$srv" "$cli"; do ip netns exec "$ns" nft delete table netdev loss; done ;;
  esac
done
