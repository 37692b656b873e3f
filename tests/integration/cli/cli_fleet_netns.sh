#!/bin/bash
# orvctl with several modules between network namespaces made here: a configuration exported from
# one module and applied to every module a search finds, one of which refuses a value; searches and
# exchanges limited to one local address; the JSON of set and send. The tool's namespace has two
# links, each to a namespace of modules. Nothing is sent on the machine's own network. Needs root;
# skipped otherwise.
# Usage: cli_fleet_netns.sh ORVCTL ORVSIM CATALOGUE
. "$(dirname "$0")/cli_common.sh"

if [[ $(id -u) != 0 ]] || ! command -v ip >/dev/null || ! command -v python3 >/dev/null; then
  echo "SKIP: needs root, ip and python3"
  exit 77
fi

for ns in t m n; do orvt_ns_add "$ns" || exit 1; done
NS_TOOL="$ORVT_PREFIX-t"
NS_MOD="$ORVT_PREFIX-m"
NS_MOD2="$ORVT_PREFIX-n"
orvt_link "$NS_TOOL" vt 10.201.8.1/24 "$NS_MOD" vm 10.201.8.2/24 || exit 1
orvt_link "$NS_TOOL" vt2 10.202.8.1/24 "$NS_MOD2" vm 10.202.8.2/24 || exit 1
for a in 3 4; do ip -n "$NS_MOD" addr add "10.201.8.$a/24" dev vm; done

# Three modules on the first link, the last of which refuses every value of MID; one on the second.
start_sim "$WORK/sim.log" "$NS_MOD" -- --udp \
  --module 'ip=10.201.8.2,mac=0A0000000802,name=Source,ver=V2' \
  --module 'ip=10.201.8.3,mac=0A0000000803,name=Twin' \
  --module 'ip=10.201.8.4,mac=0A0000000804,name=Stubborn,refuse=MID'
start_sim "$WORK/sim2.log" "$NS_MOD2" -- --udp --module 'ip=10.202.8.2,mac=0A0000000902,name=Elsewhere'
CTL=(ip netns exec "$NS_TOOL" "$ORVCTL" --cfg "$WORK/Cfg.ini" --catalogue "$CATALOGUE")
SLOW=(--wait-ms 20000 --timeout-ms 20000)

# Searches through one local address see that link's modules only.
run "search on every link" 0 "${CTL[@]}" search --json --wait-ms 3000
check "four modules" json_is 'sorted(m["ip"] for m in d) == ["10.201.8.2", "10.201.8.3", "10.201.8.4", "10.202.8.2"]'
while IFS='|' read -r local ips; do
  run "search through $local" 0 "${CTL[@]}" search --json --wait-ms 3000 --local "$local"
  check "that link's modules" json_is "sorted(m['ip'] for m in d) == $ips and {m['local'] for m in d} == {'$local'}"
done <<'CASES'
10.201.8.1|["10.201.8.2", "10.201.8.3", "10.201.8.4"]
10.202.8.1|["10.202.8.2"]
CASES
run "search through an address that is not local" 1 "${CTL[@]}" search --local 10.201.8.9
check "cause" grep -q -- '--local: 10.201.8.9 is no local IPv4 address (local: ' "$WORK/err"
run "module behind another local address" 1 "${CTL[@]}" get --ip 10.202.8.2 MID --local 10.201.8.1 --wait-ms 1000
check "not found" grep -q 'no module with IP 10.202.8.2 answered' "$WORK/err"

# set --json keeps the order of the words given (HEART would sort first).
run "set as JSON" 0 "${CTL[@]}" set --ip 10.201.8.2 MID=Clone7 HEART=ON,30,PING --json "${SLOW[@]}"
check "words in order" json_is '[(w, v["status"], v["changed"]) for w, v in d.items()] == [("MID", "osSuccess", True), ("HEART", "osSuccess", True)]'
run "set refused as JSON" 1 "${CTL[@]}" set --ip 10.201.8.4 MID=Nope --json "${SLOW[@]}"
check "failure status" json_is 'd == {"MID": {"status": "osFailure", "value": "Nope", "changed": True, "before": ["SENode-100"]}}'
run "send as JSON" 0 "${CTL[@]}" send --ip 10.201.8.2 AT+VER --json "${SLOW[@]}"
check "echo and reply lines" json_is 'd == {"lines": ["AT+VER", "+VER:V2"]}'

# The exported file: every command in the catalogue's order (that of get --json), as save commands
# with the values quoted where they must be.
run "export all" 0 "${CTL[@]}" export --ip 10.201.8.2 --file "$WORK/source.txt" "${SLOW[@]}"
run "get all as JSON" 0 "${CTL[@]}" get --ip 10.201.8.2 --json "${SLOW[@]}"
check "file holds every command in the catalogue's order" python3 - "$WORK/out" "$WORK/source.txt" <<'PY'
import json, sys
got = json.load(open(sys.argv[1]))
raw = open(sys.argv[2], "rb").read()
assert raw.startswith(b"\xff\xfe") and raw.endswith("\r\n".encode("utf-16-le")), raw[:8]
lines = raw[2:].decode("utf-16-le").split("\r\n")[:-1]
assert len(got) == 17 and [l.split("=")[0] for l in lines] == ["AT+" + w for w in got], (list(got), lines)
assert "AT+MID=Clone7" in lines and "AT+HEART=ON,30,PING" in lines, lines
PY
run "set a value that needs quotes" 0 "${CTL[@]}" set --ip 10.202.8.2 'MID=Lab 7' "${SLOW[@]}" --local 10.202.8.1
# The configuration to clone: MAC is read only, so it stays out.
run "export the words to clone" 0 "${CTL[@]}" export --ip 10.201.8.2 UART MID HEART WEBPORT --file "$WORK/clone.txt" "${SLOW[@]}"
run "export two words through one local address" 0 "${CTL[@]}" export --ip 10.202.8.2 MID UART \
  --file "$WORK/two.txt" "${SLOW[@]}" --local 10.202.8.1
check "prints what get prints" has_line $'MID=Lab 7\tosSuccess' "$WORK/out"
check "exact bytes" python3 -c 'import sys; sys.exit(open(sys.argv[1], "rb").read() !=
  b"\xff\xfe" + "AT+UART=115200,8,NONE,1,NFC\r\nAT+MID=\"Lab 7\"\r\n".encode("utf-16-le"))' "$WORK/two.txt"
run "export with no reply" 1 "${CTL[@]}" export --ip 10.201.8.2 --port 48900 UART --file "$WORK/none.txt" --wait-ms 1000
check "no file" test ! -e "$WORK/none.txt"

# Apply to every module of the first link: the one that refuses MID is named, with the command.
run "apply to all" 1 "${CTL[@]}" apply "$WORK/clone.txt" --all --local 10.201.8.1 --json --wait-ms 3000 --timeout-ms 20000
check "three modules, the stubborn one failed on MID only" json_is '
  sorted((m["module"], m["mac"], m["name"], m["ok"]) for m in d) == [
    ("10.201.8.2", "0A0000000802", "Source", True), ("10.201.8.3", "0A0000000803", "Twin", True),
    ("10.201.8.4", "0A0000000804", "Stubborn", False)]
  and all([c["word"] for c in m["commands"]] == ["UART", "MID", "HEART", "WEBPORT"] for m in d)
  and [c for m in d if not m["ok"] for c in m["commands"] if c["status"] != "osSuccess"] == [{"word": "MID", "status": "osFailure"}]'
check "cause names module and command" grep -q 'module 10.201.8.4 (MAC 0A0000000804): not answered with OK: MID (osFailure)' "$WORK/err"
run "the twin has the source's values" 0 "${CTL[@]}" get --ip 10.201.8.3 MID HEART "${SLOW[@]}"
check "MID" has_line $'MID=Clone7\tosSuccess' "$WORK/out"
check "HEART" has_line $'HEART=ON,30,PING\tosSuccess' "$WORK/out"
run "the other link's module is untouched" 0 "${CTL[@]}" get --ip 10.202.8.2 HEART "${SLOW[@]}"
check "HEART unchanged" test "$(grep -c '^HEART=ON,30,PING' "$WORK/out")" = 0

# --match selects by name or MAC; the import's packets follow [AT] MaxSendBufLen: all lines in one
# packet, so the log shows two sends to each module (AT+E=ON, then the file).
printf '[AT]\r\nMaxSendBufLen=100000\r\nSendOrdersDelayMs=0\r\n' >"$WORK/OnePacket.ini"
run "apply to matching modules in one packet each" 0 ip netns exec "$NS_TOOL" "$ORVCTL" --cfg "$WORK/OnePacket.ini" \
  --catalogue "$CATALOGUE" apply "$WORK/clone.txt" --all --match '^(Twin|0A0000000802)$' --log --wait-ms 3000 --timeout-ms 20000
check "4 lines per module" test "$(grep -c $'\tosSuccess$' "$WORK/out")" = 8
check "both modules" test "$(cut -f1 "$WORK/out" | sort -u | tr '\n' ' ')" = "10.201.8.2 10.201.8.3 "
check "two sends per module" test "$(grep -c '^>\[Tx ->\].* -> 10\.201\.8\.[0-9]*:' "$WORK/err")" = 4
run "apply with no module matching" 1 "${CTL[@]}" apply "$WORK/clone.txt" --all --match 'NoSuch' --wait-ms 3000
check "cause" grep -q 'none of the 4 modules found has a name or MAC that --match "NoSuch" matches' "$WORK/err"
run "apply a file that is not there" 1 "${CTL[@]}" apply "$WORK/missing.txt" --ip 10.201.8.2
check "cause" grep -q "Cannot read $WORK/missing.txt" "$WORK/err"

finish
