#!/bin/bash
# orvctl fwup against simulated modules between network namespaces made here: the tool's, with
# two links (10.203.1.1 and 10.203.2.1, so it has two bindings), and the modules' on the second
# link. A module in upgrade mode drops its address and asks by BOOTP broadcast from 0.0.0.0:68,
# so the modules' namespace takes broadcasts to an interface without an address (rp_filter 0).
# Nothing is sent on the machine's own network. Needs root; skipped otherwise.
# Usage: cli_fwup_netns.sh ORVCTL ORVSIM CATALOGUE
. "$(dirname "$0")/../cli/cli_common.sh"

if [[ $(id -u) != 0 ]] || ! command -v ip >/dev/null || ! command -v python3 >/dev/null; then
  echo "SKIP: needs root, ip and python3"
  exit 77
fi

for ns in t m o; do orvt_ns_add "$ns" || exit 1; done
NS_TOOL="$ORVT_PREFIX-t"
NS_MOD="$ORVT_PREFIX-m"
NS_OTHER="$ORVT_PREFIX-o"
orvt_link "$NS_TOOL" va 10.203.1.1/24 "$NS_OTHER" vo 10.203.1.2/24 || exit 1
orvt_link "$NS_TOOL" vb 10.203.2.1/24 "$NS_MOD" fm0 10.203.2.11/24 || exit 1
for a in 12 13 14 15 16 17 18 19 20; do ip -n "$NS_MOD" addr add "10.203.2.$a/24" dev fm0; done
for s in all default; do
  ip netns exec "$NS_MOD" sysctl -qw "net.ipv4.conf.$s.rp_filter=0"
done

# Firmware files: the 4-byte tag, then the image.
head -c 300000 /dev/urandom >"$WORK/image"
{ printf 'ORV1'; cat "$WORK/image"; } >"$WORK/fw.bin"
{ printf 'XXXX'; cat "$WORK/image"; } >"$WORK/other-tag.bin"
printf 'ORV1' >"$WORK/tag-only.bin"

start_sim "$WORK/sim.log" "$NS_MOD" -- --udp --trace \
  --module "ip=10.203.2.11,mac=0A00000000B1,name=M1,ifname=fm0,tag=ORV1,image-out=$WORK/m1.img" \
  --module "ip=10.203.2.12,mac=0A00000000B2,name=M2,ifname=fm0,tag=ORV1,image-out=$WORK/m2.img" \
  --module "ip=10.203.2.13,mac=0A00000000B3,name=M3,ifname=fm0,tag=XXXX" \
  --module "ip=10.203.2.14,mac=0A00000000B4,name=M4,ifname=fm0,tag=ORV1,mode-drop=1" \
  --module "ip=10.203.2.15,mac=0A00000000B5,name=M5,ifname=fm0,tag=ORV1,ver-after=V2.0" \
  --module "ip=10.203.2.16,mac=0A00000000B6,name=M6,ifname=fm0,tag=ORV1,gone-after=1" \
  --module "ip=10.203.2.17,mac=0A00000000B7,name=M7,ifname=fm0,tag=ORV1,tftp-silent=1" \
  --module "ip=10.203.2.18,mac=0A00000000B8,name=M8,ifname=fm0,tag=ORV1,ver-after=V3.0" \
  --module "ip=10.203.2.19,mac=0A00000000B9,name=M9,ifname=fm0,tag=XXXX,mode-drop=100" \
  --module "ip=10.203.2.20,mac=0A00000000BA,name=M10,ver=V2.0,ifname=fm0,tag=ORV1"
CTL=(ip netns exec "$NS_TOOL" "$ORVCTL" fwup)

bad_usage() {
  run "bad usage: $1" 2 "${CTL[@]}" "${@:2}"
}
bad_usage "MAC with 11 digits" --mac 0A00000000B --ip 10.203.2.11 --file "$WORK/fw.bin"
bad_usage "address with an empty part" --mac 0A00000000B1 --ip 10..203.2.11 --file "$WORK/fw.bin"
bad_usage "address with a leading zero" --mac 0A00000000B1 --ip 010.203.2.11 --file "$WORK/fw.bin"
bad_usage "missing file" --mac 0A00000000B1 --ip 10.203.2.11 --file "$WORK/none.bin"
bad_usage "file of 4 bytes" --mac 0A00000000B1 --ip 10.203.2.11 --file "$WORK/tag-only.bin"
bad_usage "local address that is not local" --mac 0A00000000B1 --ip 10.203.2.11 --file "$WORK/fw.bin" \
  --local 10.203.2.99
bad_usage "module given twice" --module 0A00000000B1,10.203.2.11 --module 0A00000000B2,10.203.2.11 \
  --file "$WORK/fw.bin"
printf 'mac,ip\n# line A\n0A00000000B1,10.203.2.11\n0a:00:00:00:00:b1,10.203.2.12\n' >"$WORK/twice.csv"
bad_usage "a list naming one module twice" --modules "$WORK/twice.csv" --file "$WORK/fw.bin"
check "the reason" grep -q 'module 0A00000000B1 is listed twice' "$WORK/err"
printf 'mac,ip\n# nothing yet\n' >"$WORK/empty.csv"
bad_usage "an empty list" --modules "$WORK/empty.csv" --file "$WORK/fw.bin"
bad_usage "MAC check off for several modules" --module 0A00000000B1,10.203.2.11 \
  --module 0A00000000B2,10.203.2.12 --no-mac-check --file "$WORK/fw.bin"
check "the reason" grep -q 'no-mac-check takes one module' "$WORK/err"
bad_usage "no room for a module" --module 0A00000000B1,10.203.2.11 --parallel 0 --file "$WORK/fw.bin"
bad_usage "a version to expect without verifying" --module 0A00000000B1,10.203.2.11 --expect-version V2 \
  --file "$WORK/fw.bin"
# A header is told by its words: a first line with a typing error is a module refused, not a title.
printf '0A00000000CG,10.203.2.11\n0A00000000B2,10.203.2.12\n' >"$WORK/typo.csv"
bad_usage "a typing error in the first line of a list" --modules "$WORK/typo.csv" --file "$WORK/fw.bin"
check "the line named" grep -q 'line 1: "0A00000000CG" is no MAC address' "$WORK/err"

run "upgrade of one module" 0 "${CTL[@]}" --mac 0a:00:00:00:00:b1 --ip 10.203.2.11 --file "$WORK/fw.bin" --json --log
check "the module keeps the file without its first four bytes" cmp -s "$WORK/image" "$WORK/m1.img"
check "JSON result" json_is 'd["result"] == "success" and d["step"] == 3 and d["bytes"] == 300000
  and d["local"] == "10.203.2.1" and d["note"] == "success" and d["seconds"] > 0'
check "the BOOTP reply left once, from the second address, port 67" \
  test "$(grep -c '^>\[Tx ->\]\[10.203.2.1:67 -> 255.255.255.255:68\]' "$WORK/err")" -ge 1
check "no BOOTP reply from the first address" bash -c "! grep -q '10.203.1.1:67 ->' '$WORK/err'"
check "steps on stderr" grep -q '^2. Verify upgrade info: success$' "$WORK/err"

run "another firmware tag" 1 "${CTL[@]}" --mac 0A00000000B1 --ip 10.203.2.11 --file "$WORK/other-tag.bin" \
  --retries 2
check "the step and its note, with both tags and the way out" grep -q '2. Verify upgrade info: Firmware does not match: the module asks for tag "ORV1", the file.s tag is "XXXX". The module was left in upgrade mode; upgrade it again with a file of tag "ORV1"' "$WORK/err"
check "a tag that cannot change is not tried again" bash -c "! grep -q 'attempt 2' '$WORK/err'"

rm -f "$WORK/m1.img" "$WORK/m2.img"
run "two modules at once" 0 "${CTL[@]}" --module 0A00000000B1,10.203.2.11 --module 0A00000000B2,10.203.2.12 \
  --file "$WORK/fw.bin" --json
check "both images" bash -c "cmp -s '$WORK/image' '$WORK/m1.img' && cmp -s '$WORK/image' '$WORK/m2.img'"
check "a JSON array of two successes" json_is '[m["result"] for m in d] == ["success", "success"]'

# A campaign from a search's JSON: the module with another firmware tag fails with its note, the
# others take the image.
run "search for the campaign" 0 ip netns exec "$NS_TOOL" "$ORVCTL" search --json --wait-ms 2000
python3 -c 'import json,sys; d=json.load(open(sys.argv[1]))
json.dump([m for m in d if m["name"] in ("M1", "M2", "M3")], open(sys.argv[2], "w"))' "$WORK/out" "$WORK/three.json"
check "three modules listed" python3 -c 'import json,sys; sys.exit(len(json.load(open(sys.argv[1]))) != 3)' \
  "$WORK/three.json"
rm -f "$WORK/m1.img" "$WORK/m2.img"
run "campaign of three, one with another tag" 1 "${CTL[@]}" --modules "$WORK/three.json" --file "$WORK/fw.bin" \
  --json --report "$WORK/report.csv"
check "both images" bash -c "cmp -s '$WORK/image' '$WORK/m1.img' && cmp -s '$WORK/image' '$WORK/m2.img'"
check "two successes and the tag's failure" json_is '{m["mac"]: (m["result"], m["step"], m["note"][:23], m["attempts"])
  for m in d} == {"0A00000000B1": ("success", 3, "success", 1), "0A00000000B2": ("success", 3, "success", 1),
  "0A00000000B3": ("failure", 2, "Firmware does not match", 1)}'
check "the CSV report" python3 -c 'import csv,sys; rows = list(csv.DictReader(open(sys.argv[1])))
sys.exit(sorted((r["mac"], r["result"], r["note"][:23]) for r in rows) != [("0A00000000B1", "success", "success"),
  ("0A00000000B2", "success", "success"), ("0A00000000B3", "failure", "Firmware does not match")])' "$WORK/report.csv"
check "a line per quarter of each transfer" test "$(grep -c '3. Transfer the file: [257][05] %' "$WORK/err")" -eq 6
check "each quarter's line with the bytes at that quarter" test "$(grep -cE \
  '3. Transfer the file: (25 % \(75000|50 % \(150000|75 % \(225000) of 300000 bytes' "$WORK/err")" -eq 6
check "a rate for the bytes moved, however fast" bash -c "! grep -q 'bytes, 0.0 KiB/s)' '$WORK/err'"
check "the firmware and each module's outcome and times in the report" python3 -c 'import csv,sys,hashlib
rows = list(csv.DictReader(open(sys.argv[1])))
sha = hashlib.sha256(open(sys.argv[2], "rb").read()).hexdigest()
sys.exit(not all(r["file"] == "fw.bin" and r["sha256"] == sha and r["tag"] == "ORV1" and r["started"] <= r["ended"]
  and r["ended"].endswith("Z") for r in rows) or sorted((r["mac"], r["outcome"]) for r in rows) != [
  ("0A00000000B1", "took the image"), ("0A00000000B2", "took the image"), ("0A00000000B3", "left in upgrade mode")])' \
  "$WORK/report.csv" "$WORK/fw.bin"

# The report is a list of modules: --failed-only takes those that did not succeed.
run "the failures of a report tried again" 1 "${CTL[@]}" --modules "$WORK/report.csv" --failed-only \
  --file "$WORK/fw.bin" --json
check "only the failed module" json_is '[(m["mac"], m["result"]) for m in d] == [("0A00000000B3", "failure")]'
# Without the MAC check, a module left in upgrade mode (M3, asking for tag "XXXX" since the campaign
# above) takes the address and image meant for M9, which ignores its upgrade-mode request: no
# success of M9, and the report names the MAC that took the image.
run "another MAC took the image" 1 "${CTL[@]}" --module 0A00000000B9,10.203.2.19 --no-mac-check --wait-s 20 \
  --file "$WORK/other-tag.bin" --json --report "$WORK/taken.csv"
check "a failure that names the MAC" json_is '[(m["result"], m["outcome"], m["taken_by"], m["note"]) for m in d]
  == [("failure", "another MAC took the image", "0A00000000B3",
       "failure: MAC 0A00000000B3 took the image, not the module\x27s own MAC 0A00000000B9")]'
check "the MAC in the CSV report" python3 -c 'import csv,sys; rows = list(csv.DictReader(open(sys.argv[1])))
sys.exit([(r["result"], r["outcome"], r["taken_by"]) for r in rows] != [("failure", "another MAC took the image",
  "0A00000000B3")])' "$WORK/taken.csv"
bad_usage "--failed-only with a list without results" --modules "$WORK/three.json" --failed-only --file "$WORK/fw.bin"

# The modules a search finds, narrowed by --match; none found is bad usage.
run "every module found that matches" 0 "${CTL[@]}" --all --match m2 --file "$WORK/fw.bin" --json
check "only M2" json_is '[(m["mac"], m["result"]) for m in d] == [("0A00000000B2", "success")]'
bad_usage "no module found that matches" --all --match "no such module" --file "$WORK/fw.bin"

# On a terminal (a pseudo-terminal from script(1)) the lines of the modules in flight are redrawn
# in place under a summary line, and no event line is printed.
if command -v script >/dev/null; then
  run "progress on a terminal" 0 script -qefc "$(printf '%q ' "${CTL[@]}" --module 0A00000000B1,10.203.2.11 \
    --module 0A00000000B2,10.203.2.12 --file "$WORK/fw.bin")" /dev/null
  check "lines erased and redrawn" grep -q $'\x1b\[1A\x1b\[2K' "$WORK/out"
  check "the summary line" grep -qE '[0-9]+ done, [0-9]+ failed, [0-9]+ in flight, [0-9]+ waiting' "$WORK/out"
  check "a result line per module" test "$(grep -oE '0A00000000B[12] 10.203.2.1[12] success: 3. Transfer the file: success' \
    "$WORK/out" | wc -l)" -eq 2
  check "no event lines" bash -c "! grep -q 'Please wait patiently' '$WORK/out'"
fi

# A module that ignores its first upgrade-mode request is upgraded at its second attempt.
run "a retry after a failed attempt" 0 "${CTL[@]}" --module 0A00000000B4,10.203.2.14 --wait-s 3 --retries 1 \
  --file "$WORK/fw.bin" --json
check "two attempts, the first timed out" json_is 'd[0]["result"] == "success" and d[0]["attempts"] == 2'
check "the time-out of the first" grep -q '^1. Enter upgrade state: Timeout3s,failure$' "$WORK/err"

# The verification: a module comes back with the new version, one never comes back, one comes back
# with its old version.
run "verified campaign" 1 "${CTL[@]}" --module 0A00000000B5,10.203.2.15 --module 0A00000000B6,10.203.2.16 \
  --module 0A00000000B1,10.203.2.11 --file "$WORK/fw.bin" --verify --verify-wait-s 8 --expect-version V2.0 --json
check "each module's verification" json_is '{m["mac"]: (m["result"], m["step"], m["note"], m["version"]) for m in d}
  == {"0A00000000B5": ("success", 4, "version V2.0", "V2.0"),
      "0A00000000B6": ("failure", 4, "no search reply within 8 s", None),
      "0A00000000B1": ("failure", 4, "version V1.0, expected V2.0", "V1.0")}'
check "what became of each module" json_is '{m["mac"]: m["outcome"] for m in d} == {"0A00000000B5": "upgraded",
  "0A00000000B6": "took the image, did not come back", "0A00000000B1": "took the image, wrong version"}'

# Without a version to expect, a module that answers with the version it had before (known from
# a search before the first module) did not take the image, unless a re-flash is meant.
run "verified without an expected version" 1 "${CTL[@]}" --module 0A00000000B1,10.203.2.11 \
  --module 0A00000000B8,10.203.2.18 --file "$WORK/fw.bin" --verify --verify-wait-s 30 --json --report "$WORK/same.csv"
check "the old version fails the proof" json_is '{m["mac"]: (m["result"], m["step"], m["note"], m["version_before"], m["version"])
  for m in d} == {"0A00000000B1": ("failure", 4, "version V1.0, the same as before the upgrade", "V1.0", "V1.0"),
                  "0A00000000B8": ("success", 4, "version V3.0", "V1.0", "V3.0")}'
check "both versions in the CSV report" python3 -c 'import csv,sys; rows = list(csv.DictReader(open(sys.argv[1])))
sys.exit(sorted((r["mac"], r["version_before"], r["version"]) for r in rows) != [("0A00000000B1", "V1.0", "V1.0"),
  ("0A00000000B8", "V1.0", "V3.0")])' "$WORK/same.csv"
# The version a module answers with before its upgrade wins over the one its list gives.
printf 'mac,ip,version\n0A00000000BA,10.203.2.20,V1.0\n' >"$WORK/stale.csv"
run "verified against a stale list" 1 "${CTL[@]}" --modules "$WORK/stale.csv" --file "$WORK/fw.bin" --verify \
  --verify-wait-s 30 --json
check "the module's own version before" json_is '[(m["result"], m["outcome"], m["version_before"], m["version"])
  for m in d] == [("failure", "took the image, wrong version", "V2.0", "V2.0")]'
run "a re-flash of the same version" 0 "${CTL[@]}" --module 0A00000000B1,10.203.2.11 --file "$WORK/fw.bin" \
  --verify --verify-wait-s 30 --allow-same-version --json
check "the same version passes" json_is 'd[0]["result"] == "success" and d[0]["version"] == d[0]["version_before"] == "V1.0"'

# Modules already on the version asked for are left alone; one never reached is told apart, though
# its list says it has that version: only a module's answer now makes it current.
restarts_before=$(grep -c 'FWUP 0A00000000B8 restart' "$WORK/sim.log")
printf 'mac,ip,version\n0A00000000B8,10.203.2.18,V1.0\n0A00000000C9,10.203.2.99,V3.0\n' >"$WORK/current.csv"
run "modules already current" 1 "${CTL[@]}" --modules "$WORK/current.csv" \
  --skip-version V3.0 --wait-s 2 --file "$WORK/fw.bin" --json
check "one already current, one never reached" json_is '[(m["mac"], m["result"], m["outcome"], m["attempts"]) for m in d]
  == [("0A00000000B8", "already current", "already current", 0), ("0A00000000C9", "failure", "never reached", 1)]'
check "the current module was not touched" test "$(grep -c 'FWUP 0A00000000B8 restart' "$WORK/sim.log")" -eq "$restarts_before"

# SIGINT while a module's transfer hangs: one module done before it, one not started after it. A
# second SIGINT during the shutdown still leaves the report written. orvctl starts with SIGINT at
# its default, as on a terminal (a background job of a script would start with it ignored).
python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.execvp(sys.argv[1], sys.argv[1:])' ip netns exec "$NS_TOOL" "$ORVCTL" fwup --module 0A00000000B2,10.203.2.12 --module 0A00000000B7,10.203.2.17 \
  --module 0A00000000B1,10.203.2.11 --parallel 1 --file "$WORK/fw.bin" --json --report "$WORK/sigint.csv" \
  >"$WORK/out" 2>"$WORK/err" &
FWUP=$!
CLEANUP+=("kill $FWUP; wait $FWUP")
deadline=$((SECONDS + 120))
until grep -q '^0A00000000B7: 3. Transfer the file: ' "$WORK/err" || ((SECONDS >= deadline)); do sleep 0.1; done
# Ctrl+C held down: SIGINT after SIGINT until orvctl has ended (by its own exit or by a signal
# once its report is written, both 130).
python3 -c 'import os, signal, sys, time
pid, end = int(sys.argv[1]), time.monotonic() + 60
def alive():
    try:
        return open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False
while alive() and time.monotonic() < end:
    os.kill(pid, signal.SIGINT)
    time.sleep(0.0002)' "$FWUP"
wait "$FWUP"
status=$?
LABEL="SIGINT during a transfer"
if [[ $status == 130 ]]; then echo "ok: $LABEL"; else fail "$LABEL: exit status $status, expected 130"; fi
check "every module, none counted as succeeded that was not" json_is '[(m["mac"], m["result"], m["step"]) for m in d]
  == [("0A00000000B2", "success", 3), ("0A00000000B7", "interrupted", 3), ("0A00000000B1", "not started", 1)]'
check "the interrupted module's note says so" json_is 'd[1]["note"] == "interrupted"'
check "the report written" python3 -c 'import csv,sys; rows = list(csv.DictReader(open(sys.argv[1])))
sys.exit([(r["mac"], r["result"], r["outcome"]) for r in rows] != [("0A00000000B2", "success", "took the image"),
  ("0A00000000B7", "interrupted", "interrupted during the transfer: state unknown"), ("0A00000000B1", "not started", "not started")])' "$WORK/sigint.csv"

# The proof's search port held by another program: refused before any module is touched.
hold_udp "$NS_TOOL" 0.0.0.0 48899
restarts_before=$(grep -c 'FWUP .* restart' "$WORK/sim.log")
run "search port held by another program" 1 "${CTL[@]}" --module 0A00000000B1,10.203.2.11 \
  --module 0A00000000B2,10.203.2.12 --verify --expect-version V9 --file "$WORK/fw.bin" --json
check "the cause" grep -q '^orvctl: cannot search: UDP port 48899 could not be bound' "$WORK/err"
check "every module reported, none attempted" json_is '[(m["result"], m["attempts"], m["outcome"],
  m["note"].startswith("cannot search: UDP port 48899")) for m in d] == [("not started", 0, "not started", True)] * 2'
check "the cause said once" test "$(grep -c 'UDP port 48899' "$WORK/err")" -eq 1
check "the summary counts as the results" has_line "0 succeeded, 0 failed, 0 interrupted, 2 not started" "$WORK/err"
check "no module touched" test "$(grep -c 'FWUP .* restart' "$WORK/sim.log")" -eq "$restarts_before"

# The upgrade server's BOOTP port held by another program: the cause names it.
hold_udp "$NS_TOOL" 0.0.0.0 67
run "BOOTP port held by another program" 1 "${CTL[@]}" --mac 0A00000000B1 --ip 10.203.2.11 --file "$WORK/fw.bin"
check "the holder named" grep -q "^orvctl: the upgrade server could not start on UDP ports 9, 67 and 69: Port is occupied; Port: 67; Process ID: $HOLDER; Path: /" "$WORK/err"
run "BOOTP port held, a campaign" 1 "${CTL[@]}" --module 0A00000000B1,10.203.2.11 --module 0A00000000B2,10.203.2.12 \
  --file "$WORK/fw.bin" --json
check "every module reported with the cause" json_is '[(m["result"], m["attempts"], m["note"].startswith("Port is occupied"))
  for m in d] == [("not started", 0, True)] * 2'

finish
