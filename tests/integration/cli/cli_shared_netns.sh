#!/bin/bash
# orvctl with modules that share one address, as a batch fresh from the factory does, between
# network namespaces made here: every MAC that answers the search is listed, the shared address
# marked; nothing is written to or upgraded on such a module, and the refusal names both MACs,
# while the module alone at its address is written to. Nothing is sent on the machine's own
# network. Needs root; skipped otherwise.
# Usage: cli_shared_netns.sh ORVCTL ORVSIM CATALOGUE
. "$(dirname "$0")/cli_common.sh"

if [[ $(id -u) != 0 ]] || ! command -v ip >/dev/null || ! command -v python3 >/dev/null; then
  echo "SKIP: needs root, ip and python3"
  exit 77
fi

for ns in t m d l; do orvt_ns_add "$ns" || exit 1; done
NS_TOOL="$ORVT_PREFIX-t"
NS_MOD="$ORVT_PREFIX-m"
NS_LATE="$ORVT_PREFIX-d"
NS_LIAR="$ORVT_PREFIX-l"
orvt_link "$NS_TOOL" vt 10.207.1.1/24 "$NS_MOD" vm 10.207.1.2/24 || exit 1
ip -n "$NS_MOD" addr add 10.207.1.3/24 dev vm
orvt_link "$NS_TOOL" vu 10.207.2.1/24 "$NS_LATE" vd 10.207.2.2/24 || exit 1
for a in 3 4 6; do ip -n "$NS_LATE" addr add 10.207.2.$a/24 dev vd; done
orvt_link "$NS_TOOL" vl 10.207.3.1/24 "$NS_LIAR" vs 10.207.3.2/24 || exit 1

start_sim "$WORK/sim.log" "$NS_MOD" -- --udp --trace \
  --module 'ip=10.207.1.2,mac=0A0000000D01,name=First' \
  --module 'ip=10.207.1.2,mac=0A0000000D02,name=Second,shares=1' \
  --module 'ip=10.207.1.3,mac=0A0000000D03,name=Alone'
CTL=(ip netns exec "$NS_TOOL" "$ORVCTL" --cfg "$WORK/Cfg.ini" --catalogue "$CATALOGUE")
SLOW=(--wait-ms 3000 --timeout-ms 20000)
# The save commands (AT+WORD=...) that reached a module, AT+E aside.
saves() { grep 'RX [0-9A-F]* [0-9.:]* AT+[A-Z]*=' "$WORK/sim.log" | grep -vc ' AT+E='; }
REFUSED='MAC 0A0000000D0[12] answers from 10\.207\.1\.2:48899 as MAC 0A0000000D0[12] does: not sent'

run "search lists every module" 0 "${CTL[@]}" search --json --wait-ms 3000
check "both modules of the shared address, each naming the other" json_is '
  sorted((m["mac"], m["ip"], m.get("shared_with")) for m in d) == [
    ("0A0000000D01", "10.207.1.2", ["0A0000000D02"]), ("0A0000000D02", "10.207.1.2", ["0A0000000D01"]),
    ("0A0000000D03", "10.207.1.3", None)]'
run "search as text" 0 "${CTL[@]}" search --wait-ms 3000
check "the shared address marked" test "$(grep -c $'^10.207.1.2\t.*\tshared with 0A0000000D0[12]$' "$WORK/out")" = 2
check "the address alone not marked" grep -q $'^10.207.1.3\tAlone\t0A0000000D03\tV1.0\t10.207.1.1\t[0-9]*$' "$WORK/out"

before=$(saves)
run "set on the shared address" 1 "${CTL[@]}" set --ip 10.207.1.2 MID=Clash "${SLOW[@]}"
check "both MACs named" grep -q "$REFUSED" "$WORK/err"
check "nothing saved" test "$(saves)" = "$before"

printf 'AT+MID=Fleet\r\n' >"$WORK/fleet.txt"
run "apply to every module" 1 "${CTL[@]}" apply "$WORK/fleet.txt" --all --json "${SLOW[@]}"
check "the shared modules fail, the one alone is written" json_is '
  [(m["mac"], m["ok"], "answers from 10.207.1.2" in m.get("error", "")) for m in sorted(d, key=lambda m: m["mac"])] == [
    ("0A0000000D01", False, True), ("0A0000000D02", False, True), ("0A0000000D03", True, False)]'
check "no save reached the shared address" test "$(grep -c 'RX 0A0000000D0[12] .* AT+MID=' "$WORK/sim.log")" = 0
check "the module alone got its save" test "$(grep -c 'RX 0A0000000D03 .* AT+MID=Fleet' "$WORK/sim.log")" = 1

# A second network: the module that shares 10.207.2.2 answers 300 ms after the first; a copy of
# MAC ...E03 answers from 10.207.2.4 as well as from 10.207.2.3; and a stranger at 10.207.3.2
# claims the address of the module at 10.207.2.6.
start_sim "$WORK/late.log" "$NS_LATE" -- --udp --trace \
  --module 'ip=10.207.2.2,mac=0A0000000E01,name=Early' \
  --module 'ip=10.207.2.2,mac=0A0000000E02,name=Late,shares=1,delay-ms=300' \
  --module 'ip=10.207.2.3,mac=0A0000000E03,name=Copied' \
  --module 'ip=10.207.2.4,mac=0A0000000E03,name=Copy' \
  --module 'ip=10.207.2.6,mac=0A0000000E06,name=Honest'
orvt_start_bg "$NS_LIAR" "$WORK/liar.log" python3 -c '
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("", 48899))
print("READY", flush=True)
while True:
    data, peer = s.recvfrom(2048)
    if data.strip() == b"ORVCFGSCAN":
        s.sendto(b"10.207.2.6,Liar,0A0000000E07,V1.0", peer)'
orvt_wait_ready "$WORK/liar.log" "$ORVT_LAST_PID" 60 || exit 1
# Every AT command that reached a module of either network, reads and the echo switch included.
sent() { cat "$WORK/sim.log" "$WORK/late.log" | grep -c 'RX [0-9A-F]* [0-9.:]* AT+'; }

run "search the second network" 0 "${CTL[@]}" search --json --wait-ms 3000
check "the copied MAC and the claimed address marked with their other senders" json_is '
  sorted((m["mac"], m["ip"], m.get("shared_with"), m.get("also_from"), m.get("sent_from"))
         for m in d if m["local"] != "10.207.1.1") == [
    ("0A0000000E01", "10.207.2.2", ["0A0000000E02"], None, None),
    ("0A0000000E02", "10.207.2.2", ["0A0000000E01"], None, None),
    ("0A0000000E03", "10.207.2.3", None, ["10.207.2.4:48899"], None),
    ("0A0000000E03", "10.207.2.4", None, ["10.207.2.3:48899"], None),
    ("0A0000000E06", "10.207.2.6", None, ["10.207.3.2:48899"], None),
    ("0A0000000E07", "10.207.2.6", None, ["10.207.2.6:48899"], "10.207.3.2")]'

# Each way of naming a module at a shared (or otherwise ambiguous) address is refused with both
# senders named, whether the other module answers at once or late, and nothing reaches either:
# not even the echo switch or a read. TARGET is set's target, or "sheet:KEY,VALUE", or "file:".
SHARED0='MAC 0A0000000D0[12] answers from 10\.207\.1\.2:48899 as MAC 0A0000000D0[12] does'
SHARED300='MAC 0A0000000E0[12] answers from 10\.207\.2\.2:48899 as MAC 0A0000000E0[12] does'
COPIED='MAC 0A0000000E03 answers from 10\.207\.2\.[34]:48899, and 10\.207\.2\.[34]:48899 answers with its MAC or address too'
CLAIMED='MAC 0A0000000E0[67] answers from 10\.207\.[23]\.[26]:48899, and 10\.207\.[23]\.[26]:48899 answers with its MAC or address too'
printf 'AT+MID=Clash\r\n' >"$WORK/clash.txt"
while read -r label target want; do
  case $target in
    sheet:*) key=${target#sheet:}
             printf '%s,MID\n%s,Clash\n' "${key%%,*}" "${key#*,}" >"$WORK/clash.csv"
             args=(apply --sheet "$WORK/clash.csv") ;;
    file:*) args=(apply "$WORK/clash.txt" "--${target#file:}") ;;
    *) args=(set "$target" MID=Clash) ;;
  esac
  before=$(sent)
  run "$label refused" 1 "${CTL[@]}" "${args[@]}" "${SLOW[@]}"
  check "$label: both senders named" grep -q "${!want}" "$WORK/err"
  check "$label: nothing sent to the module" test "$(sent)" = "$before"
done <<'CASES'
set-ip-0 --ip=10.207.1.2 SHARED0
set-ip-300 --ip=10.207.2.2 SHARED300
set-mac-0 --mac=0A0000000D02 SHARED0
set-mac-300 --mac=0A0000000E01 SHARED300
mac-sheet-0 sheet:mac,0A0000000D02 SHARED0
mac-sheet-300 sheet:mac,0A0000000E01 SHARED300
ip-sheet-0 sheet:ip,10.207.1.2 SHARED0
ip-sheet-300 sheet:ip,10.207.2.2 SHARED300
file-mac-0 file:mac=0A0000000D01 SHARED0
file-mac-300 file:mac=0A0000000E01 SHARED300
set-copied-mac --mac=0A0000000E03 COPIED
set-copied-ip --ip=10.207.2.3 COPIED
set-claimed-ip --ip=10.207.2.6 CLAIMED
set-claimed-mac --mac=0A0000000E07 CLAIMED
CASES

printf 'mac,MID\n0A0000000D02,v\n' >"$WORK/one.csv"
run "check a sheet row at a shared address" 1 "${CTL[@]}" apply --sheet "$WORK/one.csv" --check --json "${SLOW[@]}"
check "not ok, and says why" json_is '
  [(m["mac"], m["ok"], "answers from 10.207.1.2:48899 as MAC" in m.get("error", "")) for m in d] ==
  [("0A0000000D02", False, True)]'
run "apply a sheet row at a shared address" 1 "${CTL[@]}" apply --sheet "$WORK/one.csv" "${SLOW[@]}"
check "its command refused, not unanswered" grep -q $'^10.207.1.2\t0A0000000D02\tMID\trefused$' "$WORK/out"
check "the reason on stderr" grep -q "$SHARED0" "$WORK/err"

printf 'ORV1%s' "$(head -c 64 /dev/zero | tr '\0' 'x')" >"$WORK/fw.bin"
run "upgrade every module" 1 ip netns exec "$NS_TOOL" "$ORVCTL" fwup --all --search-ms 3000 --file "$WORK/fw.bin"
check "both MACs named" grep -q 'MAC 0A0000000D0[12] answers from 10\.207\.1\.2 as MAC 0A0000000D0[12] does: not upgraded' "$WORK/err"
# A module another sender names (a copy of its MAC, a stranger that claims its address) is not
# upgraded either, also when --match selects it alone: the other sender is named, and nothing
# goes out.
while IFS='|' read -r match want; do
  mark=$(wc -l <"$WORK/late.log")
  run "upgrade $match" 1 ip netns exec "$NS_TOOL" "$ORVCTL" fwup --all --match "$match" --search-ms 3000 --file "$WORK/fw.bin" --json
  check "$match: the other sender named" grep -q "$want" "$WORK/err"
  check "$match: no upgrade reported" test ! -s "$WORK/out"
  check "$match: nothing but the search reached the modules" \
    test "$(tail -n +$((mark + 1)) "$WORK/late.log" | grep '^RX ' | grep -vc ' ORVCFGSCAN$')" = 0
done <<'CASES'
Copied|MAC 0A0000000E03 answers from 10\.207\.2\.3:48899, and 10\.207\.2\.4:48899 answers with its MAC or address too: not upgraded
Honest|MAC 0A0000000E06 answers from 10\.207\.2\.6:48899, and 10\.207\.3\.2:48899 answers with its MAC or address too: not upgraded
CASES
finish
