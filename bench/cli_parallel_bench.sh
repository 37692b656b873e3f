#!/usr/bin/env bash
# orvctl over many modules side by side: a sheet of N simulated modules (three distinct values
# each) applied with `orvctl apply --sheet`, for N = 1, 8, 32, 128 and 256, with the default
# --parallel and with --parallel 1 (one module after the other), then the same sheet again (the
# idempotent run: read, nothing written). Per round: the wall time and its ratio to N = 1, the
# run's time after its search, orvctl's CPU time per module and peak memory, and each module's
# smallest gap between two of its paced packets, from the simulators' time-stamped traces. Before
# the rounds, the search: how many of the 256 modules a search lists, five times.
# Everything runs between network namespaces made here and removed on exit (root only):
#
#   tool: t<p> 10.208.<p>.1 ---- m0 in mods<p>: 10.208.<p>.2 ... (one orvsim per namespace)
#
# Usage: bench/cli_parallel_bench.sh ORVCTL ORVSIM CATALOGUE
#   COUNTS (default "1 8 32 128 256"), PROCS (simulators, default 8), PARALLEL (default: orvctl's
#   own), WAIT_MS (the search's wait, default 2000; a write waits it whole), SEARCHES (default 5),
#   SEARCH_ONLY=1 (the searches alone), ONE_MAX (the largest N run with --parallel 1, default 256).
# The settings are [AT] MaxSendOrdersCount=1, SendOrdersDelayMs=80 and MaxSendBufLen=20: every
# command is a packet of its own, so that each module's gaps can be measured. Use a release build
# of orvctl for the memory figure (a sanitizer build needs several times as much).
set -u
orvctl=$(readlink -f "$1") orvsim=$(readlink -f "$2") catalogue=$(readlink -f "$3")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/netns-helpers.sh"
orvt_require_root
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }
[[ -x /usr/bin/time ]] || { echo "SKIP: /usr/bin/time is not installed (Debian: time)"; exit 77; }
counts=${COUNTS:-1 8 32 128 256}
procs=${PROCS:-8}
wait_ms=${WAIT_MS:-2000}
delay_ms=80
max=0
for n in $counts; do ((n > max)) && max=$n; done
per=$(((max + procs - 1) / procs))

orvt_ns_add t || exit 1
tool="$ORVT_PREFIX-t"
macs=()
for ((p = 0; p < procs; p++)); do
  orvt_ns_add "m$p" || exit 1
  orvt_link "$tool" "t$p" "10.208.$p.1/24" "$ORVT_PREFIX-m$p" m0 "10.208.$p.2/24" || exit 1
  specs=()
  for ((i = 0; i < per && p * per + i < max; i++)); do
    ip=10.208.$p.$((i + 2))
    ((i > 0)) && ip -n "$ORVT_PREFIX-m$p" addr add "$ip/24" dev m0
    mac=$(printf '0B00%04X%04X' "$p" "$i")
    macs+=("$mac")
    specs+=(--module "ip=$ip,mac=$mac")
  done
  orvt_start_bg "$ORVT_PREFIX-m$p" "$ORVT_WORK/sim$p.log" "$orvsim" --udp --catalogue "$catalogue" --trace-ms "${specs[@]}"
  orvt_wait_ready "$ORVT_WORK/sim$p.log" "$ORVT_LAST_PID" 120 || exit 1
done
cfg=$ORVT_WORK/Cfg.ini
printf '[AT]\r\nMaxSendOrdersCount=1\r\nSendOrdersDelayMs=%s\r\nMaxSendBufLen=20\r\n' "$delay_ms" >"$cfg"
ctl=(ip netns exec "$tool" "$orvctl" --cfg "$cfg" --catalogue "$catalogue")

echo "search: modules listed of $max (--wait-ms $wait_ms)"
for ((s = 0; s < ${SEARCHES:-5}; s++)); do
  "${ctl[@]}" search --json --wait-ms "$wait_ms" | python3 -c 'import json,sys; print(" ", len(json.load(sys.stdin)))'
done
[[ ${SEARCH_ONLY:-0} == 1 ]] && exit 0

# round LABEL N ARGS...: applies the sheet of the first N modules; prints the figures.
# The wall time of N = 1 per kind of round, which the ratios divide by.
declare -A base_s
round() {
  local label=$1 n=$2
  shift 2
  local sheet=$ORVT_WORK/sheet.csv i lines=()
  for ((p = 0; p < procs; p++)); do lines[p]=$(wc -l <"$ORVT_WORK/sim$p.log"); done
  echo "mac,MID,SOCKBTO,TCPTO" >"$sheet"
  for ((i = 0; i < n; i++)); do
    echo "${macs[i]},B${value_round}-$i,$((1000 + value_round)),$((2000 + i))" >>"$sheet"
  done
  /usr/bin/time -f '%e %U %S %M' -o "$ORVT_WORK/time" "${ctl[@]}" apply --sheet "$sheet" --json \
    --wait-ms "$wait_ms" --timeout-ms 10000 "$@" >"$ORVT_WORK/out" 2>"$ORVT_WORK/err"
  local rc=$?
  for ((p = 0; p < procs; p++)); do tail -n +$((lines[p] + 1)) "$ORVT_WORK/sim$p.log"; done >"$ORVT_WORK/trace"
  python3 - "$label" "$n" "$rc" "$ORVT_WORK/time" "$ORVT_WORK/out" "$ORVT_WORK/trace" "$delay_ms" "$wait_ms" "${base_s[$label]:-}" <<'PY'
import json, re, statistics, sys
label, n, rc, timef, outf, tracef, delay, wait_ms, base = sys.argv[1:10]
n, delay, wait_s = int(n), int(delay), int(wait_ms) / 1000
wall, user, system, rss_kb = open(timef).read().split()[-4:]
wall, cpu = float(wall), float(user) + float(system)
mods = json.load(open(outf)) if open(outf).read().strip() else []
ok = sum(1 for m in mods if m.get("ok"))
changed = sum(1 for m in mods if m.get("changed"))
packets = {}
for line in open(tracef):
    parts = line.rstrip("\n").split(" ", 4)
    if len(parts) == 5 and parts[1] == "RX" and parts[2] != "-" and "AT+E=" not in parts[4]:
        packets.setdefault(parts[2], []).append((float(parts[0]), "=" in parts[4]))
gaps = []
for mac, rows in packets.items():
    for saves in (False, True):
        times = [t for t, s in rows if s == saves]
        gaps += [b - a for a, b in zip(times, times[1:])]
ratio = "%.2f" % (wall / float(base)) if base else "1.00"
print("%-22s N=%-4d rc=%s ok=%d changed=%d  wall %6.2f s  ratio %s  after search %6.2f s  "
      "cpu/module %5.1f ms  peak RSS %5.1f MB  gaps min %s p50 %s ms" % (
      label, n, rc, ok, changed, wall, ratio, wall - wait_s, 1000 * cpu / n, int(rss_kb) / 1024,
      "%.1f" % min(gaps) if gaps else "-", "%.1f" % statistics.median(gaps) if gaps else "-"))
PY
  [[ -z ${base_s[$label]:-} ]] && base_s[$label]=$(cut -d' ' -f1 <"$ORVT_WORK/time")
}

value_round=0
for mode in default one; do
  args=()
  [[ $mode == one ]] && args=(--parallel 1)
  [[ $mode == default && -n ${PARALLEL:-} ]] && args=(--parallel "$PARALLEL")
  for n in $counts; do
    # One module after the other takes N times as long: ONE_MAX bounds the counts it runs.
    [[ $mode == one && $n -gt ${ONE_MAX:-256} ]] && continue
    value_round=$((value_round + 1))
    round "apply ($mode)" "$n" "${args[@]}"
    round "again ($mode)" "$n" "${args[@]}"
  done
done
