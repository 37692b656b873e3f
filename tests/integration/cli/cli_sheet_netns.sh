#!/bin/bash
# orvctl for fleets beyond the tool's own subnets, between network namespaces made here: modules on
# a subnet that only a router namespace reaches, found with --to their address or their subnet's
# broadcast; per-module values from a sheet, checked first (--check), written only where they
# differ and read back (--verify). The tool's namespace has two links: one to the router, one to a
# namespace with a module of its own. Nothing is sent on the machine's own network. Needs root;
# skipped otherwise.
# Usage: cli_sheet_netns.sh ORVCTL ORVSIM CATALOGUE
. "$(dirname "$0")/cli_common.sh"

if [[ $(id -u) != 0 ]] || ! command -v ip >/dev/null || ! command -v python3 >/dev/null; then
  echo "SKIP: needs root, ip and python3"
  exit 77
fi

for ns in t r f n; do orvt_ns_add "$ns" || exit 1; done
NS_TOOL="$ORVT_PREFIX-t"
NS_ROUTER="$ORVT_PREFIX-r"
NS_FAR="$ORVT_PREFIX-f"
NS_NEAR="$ORVT_PREFIX-n"
# tool 10.203.1.1 -- 10.203.1.254 router 10.205.1.254 -- 10.205.1.2, .3 (far modules)
# tool 10.204.1.1 -- 10.204.1.2 (near module)
orvt_link "$NS_TOOL" vr 10.203.1.1/24 "$NS_ROUTER" vt 10.203.1.254/24 || exit 1
orvt_link "$NS_ROUTER" rf 10.205.1.254/24 "$NS_FAR" vr 10.205.1.2/24 || exit 1
orvt_link "$NS_TOOL" vn 10.204.1.1/24 "$NS_NEAR" vt 10.204.1.2/24 || exit 1
ip -n "$NS_FAR" addr add 10.205.1.3/24 dev vr
ip -n "$NS_TOOL" route add 10.205.1.0/24 via 10.203.1.254
ip -n "$NS_FAR" route add default via 10.205.1.254
# Forwarding, and forwarding of directed broadcasts, in the router's namespace only.
ip netns exec "$NS_ROUTER" sysctl -qw net.ipv4.ip_forward=1 net.ipv4.conf.all.bc_forwarding=1 \
  net.ipv4.conf.vt.bc_forwarding=1 net.ipv4.conf.rf.bc_forwarding=1 || exit 1

# The second far module answers OK to a value of MID but keeps its own.
start_sim "$WORK/far.log" "$NS_FAR" -- --udp --trace \
  --module 'ip=10.205.1.2,mac=0A0000000A02,name=FarOne' \
  --module 'ip=10.205.1.3,mac=0A0000000A03,name=FarTwo,ignore=MID'
start_sim "$WORK/near.log" "$NS_NEAR" -- --udp --trace --module 'ip=10.204.1.2,mac=0A0000000B02,name=Near'
CTL=(ip netns exec "$NS_TOOL" "$ORVCTL" --cfg "$WORK/Cfg.ini" --catalogue "$CATALOGUE")
SLOW=(--wait-ms 20000 --timeout-ms 20000)
# A sheet waits its whole --wait-ms when a module is missing.
SHEET=(--wait-ms 3000 --timeout-ms 20000)

# The save commands (AT+WORD=...) the simulators' traces show received, AT+E aside.
save_count() { cat "$WORK/far.log" "$WORK/near.log" | grep 'RX [0-9A-F]* [0-9.:]* AT+[A-Z]*=' | grep -vc ' AT+E='; }

# --- Search beyond the subnet.
run "broadcast search stays on the links" 0 "${CTL[@]}" search --json --wait-ms 2000
check "only the near module" json_is '[m["ip"] for m in d] == ["10.204.1.2"]'
run "search to one routed module" 0 "${CTL[@]}" search --json --wait-ms 2000 --to 10.205.1.3
check "that module alone, through the router's link" json_is '[(m["ip"], m["name"], m["local"]) for m in d] == [("10.205.1.3", "FarTwo", "10.203.1.1")]'
run "search to the routed subnet's broadcast" 0 "${CTL[@]}" search --json --wait-ms 2000 --to 10.205.1.255 --log
check "both far modules" json_is 'sorted(m["ip"] for m in d) == ["10.205.1.2", "10.205.1.3"]'
check "sent from both local addresses (no subnet of theirs holds it)" \
  test "$(grep -c '^>\[Tx ->\].* -> 10\.205\.1\.255:48899' "$WORK/err")" = 2
run "search to a local subnet's broadcast" 0 "${CTL[@]}" search --json --wait-ms 2000 --to 10.204.1.255 --log
check "its module only" json_is '[m["ip"] for m in d] == ["10.204.1.2"]'
check "sent from that subnet's address only" test "$(grep -c '^>\[Tx ->\].* -> 10\.204\.1\.255:48899' "$WORK/err")" = 1
check "from 10.204.1.1" grep -q '10\.204\.1\.1:48899 -> 10\.204\.1\.255:48899' "$WORK/err"
run "search to a local subnet's network address" 2 "${CTL[@]}" search --json --wait-ms 2000 --to 10.204.1.0 --log
check "the subnet named" grep -q -- '--to: 10\.204\.1\.0 is the network address of the local subnet 10\.204\.1\.0/24' "$WORK/err"
check "nothing sent" test "$(grep -c '^>\[Tx ->\]' "$WORK/err")" = 0
run "read a routed module found by the broadcast" 0 "${CTL[@]}" get --ip 10.205.1.2 --to 10.205.1.255 MID "${SLOW[@]}"
check "value" has_line $'MID=SENode-100\tosSuccess' "$WORK/out"
run "routed module without --to" 1 "${CTL[@]}" get --ip 10.205.1.2 MID --wait-ms 1000
check "not found" grep -q 'no module with IP 10.205.1.2 answered' "$WORK/err"

# --- A sheet of three modules by address, one of which is on no network.
cat >"$WORK/lines.csv" <<'CSV'
ip,MID,UART
10.205.1.2,FarOne-A,"9600,8,NONE,1,NFC"
10.204.1.2,"""Near, B""",
10.205.1.9,Nobody,"9600,8,NONE,1,NFC"
CSV
before=$(save_count)
run "check the sheet" 1 "${CTL[@]}" apply --sheet "$WORK/lines.csv" --check "${SHEET[@]}"
check "what would change, per module" test "$(cat "$WORK/out")" = "$(printf '%s\n' \
  $'10.205.1.2\t0A0000000A02\tMID: SENode-100 -> FarOne-A' \
  $'10.205.1.2\t0A0000000A02\tUART: 115200,8,NONE,1,NFC -> 9600,8,NONE,1,NFC' \
  $'10.204.1.2\t0A0000000B02\tMID: SENode-100 -> "Near, B"')"
check "the missing row named" grep -q 'line 4: no module with IP 10.205.1.9 answered the search' "$WORK/err"
check "no save command sent" test "$(save_count)" = "$before"

run "apply the sheet" 1 "${CTL[@]}" apply --sheet "$WORK/lines.csv" --json "${SHEET[@]}"
check "found rows written, the missing one failed" json_is '
  [(m["line"], m["module"], m["ok"], m.get("changed"), m.get("error", "")[:7]) for m in d] == [
    (2, "10.205.1.2", True, True, ""), (3, "10.204.1.2", True, True, ""), (4, "10.205.1.9", False, None, "line 4:")]
  and [(c["word"], c["before"], c["value"], c["status"]) for c in d[0]["commands"]] == [
    ("MID", ["SENode-100"], "FarOne-A", "osSuccess"),
    ("UART", ["115200", "8", "NONE", "1", "NFC"], "9600,8,NONE,1,NFC", "osSuccess")]
  and [(c["word"], c["value"], c["changed"]) for c in d[1]["commands"]] == [("MID", "\"Near, B\"", True)]'
run "the far module holds its values" 0 "${CTL[@]}" get --ip 10.205.1.2 --to 10.205.1.2 MID UART "${SLOW[@]}"
check "MID" has_line $'MID=FarOne-A\tosSuccess' "$WORK/out"
check "UART" has_line $'UART=9600,8,NONE,1,NFC\tosSuccess' "$WORK/out"

# The same sheet again, without the missing module: nothing to change, no save command sent.
head -3 "$WORK/lines.csv" >"$WORK/found.csv"
before=$(save_count)
run "apply the sheet again" 0 "${CTL[@]}" apply --sheet "$WORK/found.csv" --json "${SHEET[@]}"
check "changed false everywhere" json_is '[m["changed"] for m in d] == [False, False]
  and all(not c["changed"] and c["status"] == "osSuccess" for m in d for c in m["commands"])'
check "no save command sent" test "$(save_count)" = "$before"
run "check the applied sheet" 0 "${CTL[@]}" apply --sheet "$WORK/found.csv" --check "${SHEET[@]}"
check "nothing to change" test "$(cat "$WORK/out")" = "$(printf '%s\n' $'10.205.1.2\t0A0000000A02\tunchanged' $'10.204.1.2\t0A0000000B02\tunchanged')"

# --verify: the module that keeps its own MID fails with both values; the other one is proven.
cat >"$WORK/verify.csv" <<'CSV'
mac,MID
0A0000000A03,Refused
0A0000000B02,Near-C
CSV
run "apply and verify" 1 "${CTL[@]}" apply --sheet "$WORK/verify.csv" --verify --json "${SHEET[@]}" \
  --to 10.205.1.255 --to 10.204.1.255
check "one module fails its read-back, the other is verified" json_is '
  [(m["mac"], m["ok"]) for m in d] == [("0A0000000A03", False), ("0A0000000B02", True)]
  and [(c["status"], c["read_back"], c["verified"]) for m in d for c in m["commands"]] == [
    ("osSuccess", ["SENode-100"], False), ("osSuccess", ["Near-C"], True)]'
check "both values named" grep -q 'module 10.205.1.3 (MAC 0A0000000A03): not verified: MID reads back SENode-100, written Refused' "$WORK/err"

# set: only what differs is written; --verify proves it; --check writes nothing.
run "set a routed module" 0 "${CTL[@]}" set --ip 10.205.1.2 --to 10.205.1.2 MID=FarOne-B HEART=ON,30,PING --verify --json "${SLOW[@]}"
check "written and verified" json_is '{w: (v["changed"], v["verified"]) for w, v in d.items()} == {"MID": (True, True), "HEART": (True, True)}'
before=$(save_count)
run "set the same again" 0 "${CTL[@]}" set --ip 10.205.1.2 --to 10.205.1.2 MID=FarOne-B HEART=OFF,30,PING "${SLOW[@]}"
check "one unchanged, one written" test "$(cat "$WORK/out")" = "$(printf '%s\n' $'MID\tunchanged' $'HEART\tosSuccess')"
check "one save command sent" test "$(save_count)" = $((before + 1))
run "set the ignored value with --verify" 1 "${CTL[@]}" set --ip 10.205.1.3 --to 10.205.1.3 MID=Again --verify "${SLOW[@]}"
check "both values named" grep -q 'not verified: MID reads back SENode-100, written Again' "$WORK/err"
before=$(save_count)
run "set --check" 0 "${CTL[@]}" set --ip 10.205.1.2 --to 10.205.1.2 MID=Other --check --json "${SLOW[@]}"
check "would change" json_is 'd == {"MID": {"status": "osSuccess", "value": "Other", "changed": True, "before": ["FarOne-B"]}}'
check "no save command sent" test "$(save_count)" = "$before"

# apply FILE: sent whole by default; --only-changed sends nothing, restart line included, to a
# module that holds every value; --verify waits through the restart line.
printf 'AT+MID=FarOne-B\r\nAT+Z\r\n' | iconv -f utf-8 -t utf-16le >"$WORK/restart.txt"
before=$(save_count)
run "apply only what changed" 0 "${CTL[@]}" apply "$WORK/restart.txt" --ip 10.205.1.2 --to 10.205.1.2 --only-changed --json "${SLOW[@]}"
check "unchanged" json_is 'd[0]["changed"] is False and d[0]["commands"][0]["changed"] is False'
check "nothing sent" test "$(grep -c 'AT+Z' "$WORK/far.log")" = 0
run "apply the file and verify" 0 "${CTL[@]}" apply "$WORK/restart.txt" --ip 10.205.1.2 --to 10.205.1.2 --verify --verify-wait-s 60 --json "${SLOW[@]}"
check "restart sent, value verified" json_is 'd[0]["commands"] == [{"word": "MID", "status": "osSuccess", "value": "FarOne-B", "read_back": ["FarOne-B"], "verified": True}]'
check "the restart line went" test "$(grep -c 'RX 0A0000000A02 .* AT+Z' "$WORK/far.log")" = 1

# Bad usage, refused before anything is sent.
before=$(grep -c '^RX' "$WORK/far.log")
while IFS='|' read -r label sheet want; do
  printf '%b' "$sheet" >"$WORK/bad.csv"
  run "sheet: $label" 2 "${CTL[@]}" apply --sheet "$WORK/bad.csv" --to 10.205.1.255
  check "named" grep -qF "$WORK/bad.csv: $want" "$WORK/err"
done <<'CASES'
bad MAC|mac,MID\n0A0000000A02,x\n0A00000A03,y\n|line 3, column 1: "0A00000A03" is no MAC
word not in the catalogue|mac,MID,NOPE\n0A0000000A02,x,y\n|line 1, column 3: "NOPE" is not a command of the catalogue
wrong count of values|mac,UART\n0A0000000A02,"9600,8"\n|line 2, column 2: UART takes 5 value(s)
accent in UTF-8|mac,MID\n0A0000000A02,Caf\xc3\xa9 7\n|line 2, column 2: the MID value holds U+00E9, which cannot be sent
saved in Latin-1|mac,MID\r\n0A0000000A02,Lab 7\r\n0A0000000B02,Hall \xe9\xe8 7\r\n|line 3: not UTF-8 text
line break in a cell|mac,MID\n0A0000000A02,"A\rAT+Z"\n|line 2, column 2: the MID value holds U+000D
CASES
# --check refuses the same: nothing is read, nothing shown with replacement characters.
printf 'mac,MID\n0A0000000A02,Caf\xc3\xa9 7\n' >"$WORK/accent.csv"
run "sheet with an accent, --check" 2 "${CTL[@]}" apply --sheet "$WORK/accent.csv" --check --to 10.205.1.255
check "named" grep -qF "$WORK/accent.csv: line 2, column 2: the MID value holds U+00E9" "$WORK/err"
check "nothing printed" test ! -s "$WORK/out"
run "sheet that is not there" 2 "${CTL[@]}" apply --sheet "$WORK/missing.csv"
check "cause" grep -q "Cannot read $WORK/missing.csv" "$WORK/err"
check "nothing reached a module" test "$(grep -c '^RX' "$WORK/far.log")" = "$before"
finish
