#!/bin/bash
# orvctl against modules that do not answer everything, between two network namespaces made here:
# a command whose read gets no answer is never written; a file's lines go out as written, without
# its trailing blank lines; a reply with the wrong count of values is no answer. Nothing is sent on
# the machine's own network. Needs root; skipped otherwise.
# Usage: cli_write_netns.sh ORVCTL ORVSIM CATALOGUE
. "$(dirname "$0")/cli_common.sh"

if [[ $(id -u) != 0 ]] || ! command -v ip >/dev/null || ! command -v python3 >/dev/null || ! command -v sqlite3 >/dev/null; then
  echo "SKIP: needs root, ip, python3 and sqlite3"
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
# The muted read waits its whole --timeout-ms; a write waits its whole --wait-ms for every module that
# answers from the address, which modules in these namespaces do within milliseconds.
SLOW=(--wait-ms 3000 --timeout-ms 4000)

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

# --- A reply with another count of values than the catalogue gives the command is no answer to
# it: get fails that command, export writes no file. The tool's catalogue here gives MID two
# values and UART four, where the module answers one and five.
cp "$CATALOGUE" "$WORK/other.db"
sqlite3 "$WORK/other.db" "DELETE FROM param WHERE param_name = 'UartFlow';
  INSERT INTO param VALUES ('Extra', 'Extra', 'Extra', 'TcxTextEditProperties', '', 'x', 'MID', 2);" || exit 1
OTHER=(ip netns exec "$NS_TOOL" "$ORVCTL" --cfg "$WORK/Cfg.ini" --catalogue "$WORK/other.db")
while IFS='|' read -r word status; do
  run "get $word" "$status" "${OTHER[@]}" get --mac 0A0000000C03 "$word" HEART --json "${SLOW[@]}"
  check "$word as expected, HEART read" json_is "(d['$word']['status'] == 'osSuccess') == ($status == 0) and d['HEART']['status'] == 'osSuccess'"
  rm -f "$WORK/export.txt"
  run "export $word" "$status" "${OTHER[@]}" export --mac 0A0000000C03 "$word" HEART --file "$WORK/export.txt" "${SLOW[@]}"
  if [[ $status == 0 ]]; then
    check "exported" grep -q "AT+$word=" <(iconv -f utf-16 -t utf-8 "$WORK/export.txt")
  else
    check "no file" test ! -e "$WORK/export.txt"
    check "said why" grep -q "export.txt not written: not every command was read" "$WORK/err"
  fi
done <<'CASES'
MID|1
UART|1
WEBPORT|0
CASES

finish
