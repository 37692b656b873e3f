#!/bin/bash
# orvctl's writes against modules that do not answer everything, between two network namespaces
# made here: a command whose read gets no answer is never written; the lines of a file go out as
# written, without its trailing blank lines. Nothing is sent on the machine's own network. Needs
# root; skipped otherwise.
# Usage: cli_write_netns.sh ORVCTL ORVSIM CATALOGUE
. "$(dirname "$0")/cli_common.sh"

if [[ $(id -u) != 0 ]] || ! command -v ip >/dev/null || ! command -v python3 >/dev/null; then
  echo "SKIP: needs root, ip and python3"
  exit 77
fi

orvt_ns_add t || exit 1
orvt_ns_add m || exit 1
NS_TOOL="$ORVT_PREFIX-t"
NS_MOD="$ORVT_PREFIX-m"
orvt_link "$NS_TOOL" vt 10.206.1.1/24 "$NS_MOD" vm 10.206.1.2/24 || exit 1
ip -n "$NS_MOD" addr add 10.206.1.3/24 dev vm

# The muted module hears a read of MID and never answers it.
start_sim "$WORK/sim.log" "$NS_MOD" -- --udp --trace \
  --module 'ip=10.206.1.2,mac=0A0000000C02,name=Muted,mute=MID' \
  --module 'ip=10.206.1.3,mac=0A0000000C03,name=Answers'
CTL=(ip netns exec "$NS_TOOL" "$ORVCTL" --cfg "$WORK/Cfg.ini" --catalogue "$CATALOGUE")
# The muted read waits its whole --timeout-ms.
SLOW=(--wait-ms 20000 --timeout-ms 4000)

# saves MAC WORD: how many save commands of WORD the module's trace shows received.
saves() { grep -c "RX $1 [0-9.:]* AT+$2=" "$WORK/sim.log"; }

# --- A read that gets no answer: that command is not written, and its module fails for it.
n=0
while IFS='|' read -r label mac status want_json; do
  n=$((n + 1))
  for how in set sheet only-changed; do
    # New values each time, so that each differs from what the module holds.
    n=$((n + 1))
    printf 'mac,MID,HEART\n%s,Mu%d,"ON,%d,PING"\n' "$mac" "$n" "$((n + 10))" >"$WORK/sheet.csv"
    printf 'AT+MID=Mu%d\r\nAT+HEART=ON,%d,PING\r\n' "$n" "$((n + 10))" >"$WORK/lines.txt"
    case $how in
      set) args=(set --mac "$mac" "MID=Mu$n" "HEART=ON,$((n + 10)),PING") ;;
      sheet) args=(apply --sheet "$WORK/sheet.csv") ;;
      only-changed) args=(apply "$WORK/lines.txt" --mac "$mac" --only-changed) ;;
    esac
    before=$(saves "$mac" MID)
    wann=$(saves "$mac" HEART)
    run "$how, $label" "$status" "${CTL[@]}" "${args[@]}" --json "${SLOW[@]}"
    # set prints an object of words, the others a list of modules.
    check "MID and HEART reported" json_is "(lambda c: $want_json)(d if isinstance(d, dict) else {x['word']: x for x in d[0]['commands']})"
    if [[ $status == 0 ]]; then
      check "MID written" test "$(saves "$mac" MID)" = $((before + 1))
    else
      check "MID not written" test "$(saves "$mac" MID)" = "$before"
      check "named not read" grep -q "module 10.206.1.2 (MAC $mac): not read: MID" "$WORK/err"
      [[ $how == set ]] || check "module not ok" json_is 'd[0]["ok"] is False'
    fi
    check "HEART written" test "$(saves "$mac" HEART)" = $((wann + 1))
  done
done <<'CASES'
muted|0A0000000C02|1|c["MID"]["before"] == [] and c["MID"]["changed"] is False and c["MID"]["status"] != "osSuccess" and c["HEART"]["status"] == "osSuccess"
answered|0A0000000C03|0|len(c["MID"]["before"]) == 1 and c["MID"]["changed"] is True and c["MID"]["status"] == "osSuccess"
CASES

# --- apply FILE: blank and whitespace-only lines after the last command are not sent, whatever
# ends the lines; the module gets its echo switch and the one command, nothing else.
# rx MAC: the datagrams the module's trace shows received.
rx() { grep -c "RX $1 " "$WORK/sim.log"; }
n=0
for end in '\r\n' '\n' '\r'; do
  for tail in '' "$end" "$end$end" "$end  $end\t$end "; do
    n=$((n + 1))
    printf "AT+MID=T%d$end$tail" "$n" >"$WORK/tail.txt"
    before=$(rx 0A0000000C03)
    run "apply, line end $end, tail '$tail'" 0 "${CTL[@]}" apply "$WORK/tail.txt" --mac 0A0000000C03 "${SLOW[@]}"
    check "AT+E=ON and the command only" test "$(rx 0A0000000C03)" = $((before + 2))
    check "the command" grep -qF -- "AT+MID=T$n\\r\\n" <(grep "RX 0A0000000C03 " "$WORK/sim.log" | tail -1)
  done
done

finish
