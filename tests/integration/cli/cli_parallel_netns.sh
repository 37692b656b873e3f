#!/bin/bash
# orvctl over many modules side by side, between network namespaces made here: four modules that
# answer in reverse speed (the first slowest) are reported in the order the sheet gives them; each
# module keeps its own pacing while the modules' packets interleave (measured from the simulators'
# time-stamped traces); get, set and export over modules named one by one report each in the
# order named, a module that did not answer with its error; a module that vanishes during its read
# fails alone; Ctrl+C ends apply and get at once with a report of every module, exit status 130.
# Nothing is sent on the machine's own network. Needs root; skipped otherwise.
# Usage: cli_parallel_netns.sh ORVCTL ORVSIM CATALOGUE
. "$(dirname "$0")/cli_common.sh"

if [[ $(id -u) != 0 ]] || ! command -v ip >/dev/null || ! command -v python3 >/dev/null; then
  echo "SKIP: needs root, ip and python3"
  exit 77
fi

for ns in t m g; do orvt_ns_add "$ns" || exit 1; done
NS_TOOL="$ORVT_PREFIX-t"
NS_MOD="$ORVT_PREFIX-m"
NS_GONE="$ORVT_PREFIX-g"
orvt_link "$NS_TOOL" vm 10.206.1.1/24 "$NS_MOD" vt 10.206.1.2/24 || exit 1
orvt_link "$NS_TOOL" vg 10.206.2.1/24 "$NS_GONE" vt 10.206.2.2/24 || exit 1
for a in 3 4 5; do ip -n "$NS_MOD" addr add "10.206.1.$a/24" dev vt; done

# The first module answers slowest, the last at once.
start_sim "$WORK/sim.log" "$NS_MOD" -- --udp --trace-ms \
  --module 'ip=10.206.1.2,mac=0A0000000C02,name=Slow,delay-ms=900' \
  --module 'ip=10.206.1.3,mac=0A0000000C03,name=Slower,delay-ms=600' \
  --module 'ip=10.206.1.4,mac=0A0000000C04,name=Quick,delay-ms=300' \
  --module 'ip=10.206.1.5,mac=0A0000000C05,name=Quickest'
# One command a packet, a pause of 300 ms after each, and every import line a packet of its own.
DELAY=300
printf '[AT]\r\nMaxSendOrdersCount=1\r\nSendOrdersDelayMs=%s\r\nMaxSendBufLen=20\r\n' "$DELAY" >"$WORK/Cfg.ini"
CTL=(ip netns exec "$NS_TOOL" "$ORVCTL" --cfg "$WORK/Cfg.ini" --catalogue "$CATALOGUE")
SHEET=(--wait-ms 3000 --timeout-ms 20000)

cat >"$WORK/four.csv" <<'CSV'
mac,MID,SOCKBTO,TCPTO
0A0000000C02,Par-2,302,402
0A0000000C03,Par-3,303,403
0A0000000C04,Par-4,304,404
0A0000000C05,Par-5,305,405
CSV
run "apply a sheet side by side" 0 "${CTL[@]}" apply --sheet "$WORK/four.csv" --json "${SHEET[@]}"
check "in the sheet's order, every module written" json_is '
  [(m["mac"], m["ok"], m["changed"]) for m in d] == [("0A0000000C0%d" % i, True, True) for i in (2, 3, 4, 5)]
  and all([c["value"] for c in m["commands"]] == ["Par-%s" % m["mac"][-1], "30" + m["mac"][-1], "40" + m["mac"][-1]] for m in d)'
check "each module paced on its own, the modules interleaved" python3 - "$WORK/sim.log" "$DELAY" <<'PY'
import re, sys
delay = int(sys.argv[2])
rows = [l.split(" ", 4) for l in open(sys.argv[1]) if re.match(r"^[0-9.]+ RX 0A", l)]
# The queries and the save lines, E=ON aside: one packet each, the pause after each but the last.
packets = [(float(t), mac, text) for t, _, mac, _, text in rows if "AT+E=" not in text]
macs = sorted({mac for _, mac, _ in packets})
assert len(macs) == 4, macs
interleaved = False
for mac in macs:
    mine = [(t, text) for t, m, text in packets if m == mac]
    reads = [t for t, text in mine if "=" not in text]
    saves = [t for t, text in mine if "=" in text]
    assert len(reads) == 3 and len(saves) == 3, (mac, mine)
    for group in (reads, saves):
        gaps = [b - a for a, b in zip(group, group[1:])]
        # The trace has the kernel's arrival times; the tool counts whole milliseconds.
        assert min(gaps) >= delay - 1, (mac, gaps)
        first, last = group[0], group[-1]
        interleaved = interleaved or any(first < t < last for t, m, _ in packets if m != mac)
assert interleaved, "no module's packets came between another's"
PY
run "the same sheet as text, one module after the other" 0 "${CTL[@]}" apply --sheet "$WORK/four.csv" --check --parallel 1 "${SHEET[@]}"
check "in the sheet's order" test "$(cut -f2 "$WORK/out" | tr '\n' ' ')" = "0A0000000C02 0A0000000C03 0A0000000C04 0A0000000C05 "

# --- get, set and export over the modules named one by one, slowest first, with a MAC that no
# module has among them: every module has its entry, in the order named, the missing one with
# its error; the others' values are their own whatever order they finish in.
NAMED=(--mac 0A0000000C02 --mac 0A0000000CFF --mac 0A0000000C03 --mac 0A0000000C04 --mac 0a:00:00:00:0c:05)
ORDER='[m["mac"] for m in d] == ["0A0000000C02", "0A0000000CFF", "0A0000000C03", "0A0000000C04", "0A0000000C05"]
  and [m["ok"] for m in d] == [True, False, True, True, True]
  and d[1]["error"] == "no module with MAC 0A0000000CFF answered the search within 3000 ms"'
mkdir -p "$WORK/exported"
traced=$(wc -l <"$WORK/sim.log")
# label | args | the check over d beside the order
CASES=(
  "get|get ${NAMED[*]} MID TCPTO|all([(c['word'], c['status'], c['values']) for c in m['commands']]
    == [('MID', 'osSuccess', ['Par-' + m['mac'][-1]]), ('TCPTO', 'osSuccess', ['40' + m['mac'][-1]])] for m in d if m['ok'])"
  "set|set ${NAMED[*]} MID=Fleet TCPTO=404|[[(c['word'], c['changed'], c['status']) for c in m['commands']] for m in d if m['ok']]
    == [[('MID', True, 'osSuccess'), ('TCPTO', t != '4', 'osSuccess')] for t in '2345']"
  "export|export ${NAMED[*]} MID TCPTO --file $WORK/exported|[m['file'] for m in d]
    == [t and '$WORK/exported/0A0000000C0%s.txt' % t for t in ('2', None, '3', '4', '5')]
    and all(open(m['file'], 'rb').read().decode('utf-16') == 'AT+MID=Fleet\\r\\nAT+TCPTO=404\\r\\n' for m in d if m['ok'])"
)
for case in "${CASES[@]}"; do
  IFS='|' read -r -d '' label args extra <<<"$case" || true
  # shellcheck disable=SC2086  # the arguments of the table's row, split at spaces
  run "$label over modules named one by one" 1 "${CTL[@]}" $args --json "${SHEET[@]}"
  check "in the order named, the missing module named" json_is "$ORDER and $extra"
  check "the missing module on stderr" grep -q 'no module with MAC 0A0000000CFF answered the search' "$WORK/err"
done
check "no file for the missing module" test ! -e "$WORK/exported/0A0000000CFF.txt"
check "set wrote TCPTO only where it differed" test "$(tail -n +$((traced + 1)) "$WORK/sim.log" | grep -c 'RX 0A0000000C0. .* AT+TCPTO=404')" = 3
check "set's second command only after the module's reply to the first" python3 - "$WORK/sim.log" "$traced" <<'PY'
import sys
rows = [l.split(" ", 4) for l in open(sys.argv[1]).readlines()[int(sys.argv[2]):]]
sent = {(mac, text.split("=")[0].strip()): float(t) for t, kind, mac, _, text in (r for r in rows if len(r) == 5)
        if kind == "RX" and "AT+MID=Fleet" in text or kind == "RX" and "AT+TCPTO=404" in text}
# The modules' reply delays: 900 and 600 ms.
for mac, delay in (("0A0000000C02", 900), ("0A0000000C03", 600)):
    gap = (sent[(mac, "AT+TCPTO")] - sent[(mac, "AT+MID")]) * 1000
    assert gap >= delay - 1, (mac, gap)
PY
run "get --all as text, one module after the other" 0 "${CTL[@]}" get --all --match '^0A0000000C0' MID --parallel 1 "${SHEET[@]}"
check "one line per module and command" test "$(cut -f2,3,4 "$WORK/out" | sort)" = "$(printf '0A0000000C0%s\tMID=Fleet\tosSuccess\n' 2 3 4 5)"

# --- A module that vanishes during its read: its row says so, the others finish.
start_sim "$WORK/gone.log" "$NS_GONE" -- --udp --trace \
  --module 'ip=10.206.2.2,mac=0A0000000D02,name=Gone,delay-ms=1500'
GONE_PID=$ORVT_LAST_PID
cat >"$WORK/gone.csv" <<'CSV'
mac,MID
0A0000000C02,Stay-2
0A0000000D02,Gone-1
0A0000000C05,Stay-5
CSV
# Stops the module once its read has begun (its echo request came), before it answers.
( for _ in $(seq 600); do
    grep -q 'RX 0A0000000D02 .* AT+E=ON' "$WORK/gone.log" && { kill "$GONE_PID"; exit 0; }
    sleep 0.05
  done ) &
WATCH=$!
run "apply while a module vanishes" 1 "${CTL[@]}" apply --sheet "$WORK/gone.csv" --json --wait-ms 3000 --timeout-ms 4000
wait "$WATCH"
check "the vanished module fails unread, the others are written" json_is '
  [(m["mac"], m["ok"]) for m in d] == [("0A0000000C02", True), ("0A0000000D02", False), ("0A0000000C05", True)]
  and [c["status"] for c in d[1]["commands"]] == ["osWaitResult"]'
check "named" grep -q 'module 10.206.2.2 (MAC 0A0000000D02): not read: MID (osWaitResult)' "$WORK/err"

# --- Ctrl+C: the first module already holds its value, the second is read and not yet written,
# the last two answer too slowly to be read before the signal.
for a in 3 4; do ip -n "$NS_GONE" addr add "10.206.2.$a/24" dev vt; done
start_sim "$WORK/slow.log" "$NS_GONE" -- --udp --trace \
  --module 'ip=10.206.2.3,mac=0A0000000D03,name=Late,delay-ms=6000' \
  --module 'ip=10.206.2.4,mac=0A0000000D04,name=Later,delay-ms=6000'
cat >"$WORK/stop.csv" <<'CSV'
mac,MID
0A0000000C05,Stay-5
0A0000000C04,Stop-4
0A0000000D03,Stop-D3
0A0000000D04,Stop-D4
CSV
# Only what the simulator traces from now on counts.
seen=$(wc -l <"$WORK/sim.log")
# Their search replies come as late as their other replies.
"${CTL[@]}" apply --sheet "$WORK/stop.csv" --json --wait-ms 10000 --timeout-ms 20000 >"$WORK/out" 2>"$WORK/err" &
CTL_PID=$!
LABEL="Ctrl+C"
for _ in $(seq 800); do
  grep -q 'RX 0A0000000D04 .* AT+MID' "$WORK/slow.log" && tail -n +$((seen + 1)) "$WORK/sim.log" | grep -q 'TX 0A0000000C04 .*+MID:' && break
  sleep 0.05
done
SECONDS=0
kill -INT "$CTL_PID"
wait "$CTL_PID"
status=$?
elapsed=$SECONDS
if [[ $status == 130 ]]; then echo "ok: $LABEL"; else fail "$LABEL: exit status $status, expected 130"; fi
check "ended at once, not after the slow modules' replies" test "$elapsed" -lt 5
check "every module reported, in the sheet's order, with what was not done" json_is '
  [(m["mac"], m["ok"], m.get("error", "").split(": ", 1)[-1]) for m in d] == [
    ("0A0000000C05", True, ""), ("0A0000000C04", False, "interrupted: not written"),
    ("0A0000000D03", False, "interrupted: not read"), ("0A0000000D04", False, "interrupted: not read")]'
check "nothing written to the module read before the signal" test "$(grep -c 'RX 0A0000000C04 .* AT+MID=Stop-4' "$WORK/sim.log")" = 0

# get is stopped alike. One module after the other: the slow module's read begins only once the
# first module's has ended, so the signal comes between the two.
seen=$(wc -l <"$WORK/slow.log")
"${CTL[@]}" get --mac 0A0000000C05 --mac 0A0000000D03 MID --json --parallel 1 --wait-ms 10000 --timeout-ms 20000 \
  >"$WORK/out" 2>"$WORK/err" &
CTL_PID=$!
LABEL="Ctrl+C during get"
for _ in $(seq 800); do
  tail -n +$((seen + 1)) "$WORK/slow.log" | grep -q 'RX 0A0000000D03 .* AT+E=ON' && break
  sleep 0.05
done
kill -INT "$CTL_PID"
wait "$CTL_PID"
status=$?
if [[ $status == 130 ]]; then echo "ok: $LABEL"; else fail "$LABEL: exit status $status, expected 130"; fi
check "both modules reported, the one read with its value" json_is '
  [(m["mac"], m["ok"], m.get("error", "").split(": ", 1)[-1]) for m in d] == [
    ("0A0000000C05", True, ""), ("0A0000000D03", False, "interrupted: not read")]
  and d[0]["commands"][0]["values"] == ["Stay-5"]'

finish
