#!/bin/bash
# orvctl against the simulated module on a pseudo-terminal: reading, writing, raw text, parameter
# files, the serial ports, the settings of Cfg.ini, the log, and the exit statuses. Nothing here
# touches a network.
# Usage: cli_serial.sh ORVCTL ORVSIM CATALOGUE
. "$(dirname "$0")/cli_common.sh"

# The module refuses every save of UART, whatever its values: the case of a value the module
# does not take.
start_sim "$WORK/sim.log" -- --serial --pty-link "$WORK/tty" --trace --module refuse=UART
start_sim "$WORK/slow.log" -- --serial --pty-link "$WORK/slow-tty" --delay-ms 60000
CTL=("$ORVCTL" --cfg "$WORK/Cfg.ini" --catalogue "$CATALOGUE")
TTY=(--serial "$WORK/tty")

# Bad usage: each is refused before any port is opened.
run "help" 0 "${CTL[@]}" --help
check "help text" grep -q '^Usage: orvctl COMMAND' "$WORK/out"
run "version" 0 "$ORVCTL" --version
check "name and version" grep -qx 'orvctl [0-9][0-9.]*' "$WORK/out"
while IFS='|' read -r label args; do
  eval "set -- $args"
  run "usage: $label" 2 "${CTL[@]}" "$@"
  check "cause on stderr" grep -q '^orvctl: ' "$WORK/err"
done <<'CASES'
no command|
unknown command|list
get without target|get UART
two targets|get --serial /dev/null --serial /dev/null
bad parity|get --serial /dev/null --parity Weird
bad data bits|get --serial /dev/null --data-bits 9
bad flow|get --serial /dev/null --flow fc
serial with search option|get --serial /dev/null --wait-ms 5
search with a target|search --serial /dev/null
set without value|set --serial /dev/null UART
send without text|send --serial /dev/null
send with a bad escape|send --serial /dev/null 'AT\q'
send with a short hex escape|send --serial /dev/null 'AT\x4'
negative time-out|send --serial /dev/null AT --timeout-ms -1
ports with a target|ports --serial /dev/null
ports with arguments|ports ttyS0
export without file|export --serial /dev/null UART
file with get|get --serial /dev/null UART --file x.txt
apply without file|apply --serial /dev/null
apply with two files|apply a.txt b.txt --serial /dev/null
apply without target|apply a.txt
all with send|send --all AT+VER
all and a serial port|apply a.txt --all --serial /dev/null
match without all|apply a.txt --serial /dev/null --match x
bad match|apply a.txt --all --match '('
local with serial|get --serial /dev/null UART --local 127.0.0.1
local that is no address|search --local 127.0.0
CASES

# The ports the system lists: whatever they are, text and JSON agree, and none found is a failure.
run "ports as JSON" "$(if "$ORVCTL" ports >/dev/null 2>&1; then echo 0; else echo 1; fi)" "${CTL[@]}" ports --json
check "one object per port" json_is 'all(sorted(p) == ["description", "maker", "name", "path", "serial"] for p in d)'
cp "$WORK/out" "$WORK/ports.json"
run "ports as text" "$(if [[ $(cat "$WORK/ports.json") == '[]' ]]; then echo 1; else echo 0; fi)" "${CTL[@]}" ports
check "same ports" python3 -c 'import json, sys
d = json.load(open(sys.argv[1]))
sys.exit([l.split("\t")[0] for l in open(sys.argv[2]).read().splitlines()] != [p["name"] for p in d])' "$WORK/ports.json" "$WORK/out"


run "port that will not open" 1 "${CTL[@]}" get --serial "$WORK/no-such-tty" UART
check "cause named" grep -q 'cannot open the serial port: .*no-such-tty Open Failure (.\+)' "$WORK/err"

run "1.5 stop bits refused by the port" 1 "${CTL[@]}" get "${TTY[@]}" --stop-bits 1.5 UART
check "cause named" grep -q 'Open Failure (1.5 stop bits not supported)' "$WORK/err"
run "line settings by their names" 0 "${CTL[@]}" send "${TTY[@]}" --baud 9600 --parity even --data-bits 7 \
  --stop-bits _2 --flow FC AT --log --timeout-ms 20000
check "settings in the open line" grep -q 'tty (9600,Even,_7,_2,148) Opend' "$WORK/err"

run "word not in the catalogue" 1 "${CTL[@]}" get "${TTY[@]}" UART NOSUCHCMD
check "word named" grep -q '"NOSUCHCMD" is not a command of the catalogue' "$WORK/err"
check "nothing printed" test ! -s "$WORK/out"

# Every command of the catalogue that has parameters (17 of 18: VER has none), with the default
# [AT] settings: one command per packet.
run "get all" 0 "${CTL[@]}" get "${TTY[@]}" --timeout-ms 20000
check "one line per command" test "$(wc -l <"$WORK/out")" = 17
check "all succeeded" test "$(grep -c $'\tosSuccess$' "$WORK/out")" = 17
check "no command without parameters" test "$(grep -c '^VER=' "$WORK/out")" = 0
check "serial line values" has_line $'UART=115200,8,NONE,1,NFC\tosSuccess' "$WORK/out"
check "module name" has_line $'MID=SENode-100\tosSuccess' "$WORK/out"

run "get one word as JSON" 0 "${CTL[@]}" get "${TTY[@]}" uart --json --timeout-ms 20000
check "JSON object" json_is 'd == {"UART": {"status": "osSuccess", "values": ["115200", "8", "NONE", "1", "NFC"]}}'

run "set" 0 "${CTL[@]}" set "${TTY[@]}" 'MID=Bench "7"' HEART=ON,30,PING --timeout-ms 20000
check "statuses" has_line $'MID\tosSuccess' "$WORK/out"
check "statuses" has_line $'HEART\tosSuccess' "$WORK/out"
run "get what was set" 0 "${CTL[@]}" get "${TTY[@]}" MID HEART --json --timeout-ms 20000
check "values kept" json_is 'd["MID"]["values"] == ["Bench \"7\""] and d["HEART"]["values"] == ["ON", "30", "PING"]'

run "set refused by the module" 1 "${CTL[@]}" set "${TTY[@]}" UART=9600,8,NONE,1,NFC --timeout-ms 20000
check "failure status" has_line $'UART\tosFailure' "$WORK/out"
run "set as JSON, one refused" 1 "${CTL[@]}" set "${TTY[@]}" UART=9600,8,NONE,1,NFC MID=Json1 --json --timeout-ms 20000
check "words in order" json_is '[(w, v["status"], v["value"]) for w, v in d.items()] == [("UART", "osFailure", "9600,8,NONE,1,NFC"), ("MID", "osSuccess", "Json1")]'

# A parameter file from the module applied back to it; a file line the module refuses is named.
run "export" 0 "${CTL[@]}" export "${TTY[@]}" HEART MID --file "$WORK/serial.txt" --timeout-ms 20000
run "apply" 0 "${CTL[@]}" apply "$WORK/serial.txt" "${TTY[@]}" --timeout-ms 20000
check "statuses in file order" test "$(cat "$WORK/out")" = "$WORK/tty"$'\t\tMID\tosSuccess\n'"$WORK/tty"$'\t\tHEART\tosSuccess'
python3 -c 'import sys; open(sys.argv[1], "wb").write("\ufeffAT+MID=Back\r\nAT+VER\r\nAT+UART=9600,8,NONE,1,NFC\r\n".encode("utf-16-le"))' "$WORK/bad.txt"
run "apply with a refused line" 1 "${CTL[@]}" apply "$WORK/bad.txt" "${TTY[@]}" --json --timeout-ms 20000
check "only save commands judged" json_is 'd == [{"module": "'"$WORK/tty"'", "mac": "", "name": "", "ok": False,
  "commands": [{"word": "MID", "status": "osSuccess"}, {"word": "UART", "status": "osFailure"}]}]'
check "cause" grep -q "module $WORK/tty (MAC ): not answered with OK: UART (osFailure)" "$WORK/err"
received() { grep -c '^RX ' "$WORK/sim.log"; }
# A file that writes a word twice: the module keeps the last value, and that is what is verified
# and what --only-changed compares with (a module that holds it gets none of the word's lines).
printf 'AT+MID=Twice A\r\nAT+HEART=ON,20,A\r\nAT+MID=Twice B\r\n' >"$WORK/twice.txt"
run "apply a word twice --verify" 0 "${CTL[@]}" apply "$WORK/twice.txt" "${TTY[@]}" --verify --json --timeout-ms 20000
check "each line verified against the last value" json_is '[(c["word"], c["value"], c["read_back"], c["verified"]) for c in d[0]["commands"]] == [
  ("MID", "Twice A", ["Twice B"], True), ("HEART", "ON,20,A", ["ON", "20", "A"], True), ("MID", "Twice B", ["Twice B"], True)]'
mark=$(wc -l <"$WORK/sim.log")
run "apply a word twice --only-changed, the last value held" 0 "${CTL[@]}" apply "$WORK/twice.txt" "${TTY[@]}" --only-changed --json --timeout-ms 20000
check "nothing changed" json_is 'd[0]["changed"] is False and not any(c["changed"] for c in d[0]["commands"])'
check "no save sent" test "$(tail -n +$((mark + 1)) "$WORK/sim.log" | grep -c '^RX .*AT+\(MID\|HEART\)=')" = 0
run "the module keeps the last value" 0 "${CTL[@]}" get "${TTY[@]}" MID --json --timeout-ms 20000
check "value" json_is 'd["MID"]["values"] == ["Twice B"]'
python3 -c 'import sys; open(sys.argv[1], "wb").write("\ufeffAT+VER\r\n".encode("utf-16-le"))' "$WORK/nosave.txt"
run "apply without save commands" 1 "${CTL[@]}" apply "$WORK/nosave.txt" "${TTY[@]}"
check "cause" grep -q 'nosave.txt holds no save command' "$WORK/err"

# A value the module would get as something else (the line keeps 8 bits of a code page, a CR
# ends the command) is refused before the port is opened, naming the character; with --check
# too. The simulator's trace is what reached the module.
before=$(received)
while IFS='|' read -r label value want; do
  run "set refuses $label" 2 "${CTL[@]}" set "${TTY[@]}" "MID=$(printf '%b' "$value")" --timeout-ms 20000
  check "character named" grep -qF "set: MID holds $want, which cannot be sent" "$WORK/err"
  run "set --check refuses $label" 2 "${CTL[@]}" set "${TTY[@]}" "MID=$(printf '%b' "$value")" --check
  check "character named" grep -qF "holds $want" "$WORK/err"
done <<'CASES'
an accent|Caf\xc3\xa9 7|U+00E9
Chinese text|\xe8\xbd\xa6\xe9\x97\xb4X|U+8F66
a carriage return|A\rAT+Z|U+000D
a line feed|A\nAT+Z|U+000A
CASES
python3 -c 'import sys; open(sys.argv[1], "wb").write("\ufeffAT+HEART=ON,30,PING\r\nAT+MID=Caf\u00e9 7\r\n".encode("utf-16-le"))' "$WORK/accent.txt"
for flag in "" --check; do
  run "apply refuses a line with an accent ${flag}" 1 "${CTL[@]}" apply "$WORK/accent.txt" "${TTY[@]}" $flag --timeout-ms 20000
  check "line and character named" grep -qF "$WORK/accent.txt: line 2 holds U+00E9, which cannot be sent" "$WORK/err"
done

# Values the catalogue's command does not take, as many as given: bad usage, before anything is
# sent; the word, what it takes and what was given are named. Empty values keep their places.
while IFS='|' read -r label value want; do
  run "set refuses $label" 2 "${CTL[@]}" set "${TTY[@]}" "$value" --timeout-ms 20000
  check "word, parameters and values named" grep -qF "set: $want" "$WORK/err"
  printf '\xef\xbb\xbfAT+MID=First\r\n\r\nAT+%s\r\n' "$value" >"$WORK/count.txt"
  for flag in "" --check; do
    run "apply refuses $label $flag" 2 "${CTL[@]}" apply "$WORK/count.txt" "${TTY[@]}" $flag --timeout-ms 20000
    check "file and line named" grep -qF "$WORK/count.txt: line 3: $want" "$WORK/err"
  done
done <<'CASES'
one value of two|WEBU=onlyone|WEBU takes 2 value(s) (WebUser,WebPassword), "onlyone" gives 1
an empty value|MID=|MID takes 1 value(s) (ModuleName), "" gives 0
three of two|WEBU=a,b,c|WEBU takes 2 value(s) (WebUser,WebPassword), "a,b,c" gives 3
an empty place too many|HEART=ON,30,PING,|HEART takes 3 value(s) (HeartEnable,HeartTime,HeartData), "ON,30,PING," gives 4
CASES
LABEL="refused values"
check "nothing reached the module" test "$(received)" = "$before"

# What the catalogue allows goes: an empty value in its place, a quoted empty name, a word the
# catalogue does not know (the module judges it).
run "set with an empty last value" 0 "${CTL[@]}" set "${TTY[@]}" HEART=ON,30, 'MID=""' --json --timeout-ms 20000
check "written and kept" json_is 'd["HEART"]["status"] == "osSuccess" and d["MID"]["status"] == "osSuccess"'
run "get the empty values" 0 "${CTL[@]}" get "${TTY[@]}" HEART MID --json --timeout-ms 20000
check "in their places" json_is 'd["HEART"]["values"] == ["ON", "30", ""] and d["MID"]["values"] in ([""], ["\"\""])'
printf 'AT+NOSUCH=1,2,3\r\n' >"$WORK/unknown.txt"
run "apply with a word the catalogue does not know" 1 "${CTL[@]}" apply "$WORK/unknown.txt" "${TTY[@]}" --timeout-ms 20000
check "sent and judged by the module" grep -q 'not answered with OK: NOSUCH (osFailure)' "$WORK/err"

run "send" 0 "${CTL[@]}" send "${TTY[@]}" AT+VER --timeout-ms 20000
check "echo line" has_line 'AT+VER' "$WORK/out"
check "reply line" has_line '+VER:V1.0' "$WORK/out"
run "send as JSON" 0 "${CTL[@]}" send "${TTY[@]}" AT+VER --json --timeout-ms 20000
check "lines" json_is 'd == {"lines": ["AT+VER", "+VER:V1.0"]}'
run "send with escapes" 0 "${CTL[@]}" send "${TTY[@]}" 'AT+\x4dAC\r' --timeout-ms 20000
check "reply line" has_line '+MAC:0A1B2C3D4E5F' "$WORK/out"

# The [AT] settings shape the packets: all commands in one packet without pauses, against one
# command per packet. The log shows one Tx entry per packet, after the one of AT+E=ON.
printf '[AT]\r\nMaxSendOrdersCount=0\r\nSendOrdersDelayMs=0\r\n' >"$WORK/OnePacket.ini"
cp "$WORK/OnePacket.ini" "$WORK/OnePacket.copy"
run "get all in one packet" 0 "$ORVCTL" --cfg "$WORK/OnePacket.ini" --catalogue "$CATALOGUE" get "${TTY[@]}" --log --timeout-ms 20000
check "all succeeded" test "$(grep -c $'\tosSuccess$' "$WORK/out")" = 17
check "two packets" test "$(grep -c '^>\[Tx ->\]' "$WORK/err")" = 2
check "port opened in the log" grep -q 'tty (115200,None,_8,_1,20) Opend' "$WORK/err"
run "get two words" 0 "${CTL[@]}" get "${TTY[@]}" UART MID --log --timeout-ms 20000
check "three packets" test "$(grep -c '^>\[Tx ->\]' "$WORK/err")" = 3

# A delay of zero or less adds no pause and takes nothing from the line's own after each write:
# every command reaches the module in a chunk of its own.
for delay in 0 -1 -1000; do
  printf '[AT]\r\nMaxSendOrdersCount=1\r\nSendOrdersDelayMs=%s\r\n' "$delay" >"$WORK/Delay.ini"
  mark=$(wc -l <"$WORK/sim.log")
  run "get with SendOrdersDelayMs=$delay" 0 "$ORVCTL" --cfg "$WORK/Delay.ini" --catalogue "$CATALOGUE" get "${TTY[@]}" \
    UART MID WANN --timeout-ms 20000
  check "one text per chunk" test "$(tail -n +$((mark + 1)) "$WORK/sim.log" | grep '^RX ' | grep -c 'AT+.*AT+')" = 0
  check "every command arrived" \
    test "$(tail -n +$((mark + 1)) "$WORK/sim.log" | grep -c '^RX [0-9A-F]* pty AT+\(UART\|MID\|WANN\)\\r$')" = 3
done

# No reply within the time-out.
run "get without reply" 1 "${CTL[@]}" get "--serial" "$WORK/slow-tty" UART --timeout-ms 300
check "waiting status" has_line $'UART=,,,,\tosWaitResult' "$WORK/out"
check "tally as the window's status line has it" grep -q '^orvctl: read 1 commands: 0 answered, 0 failed, 1 without a reply$' "$WORK/err"
run "send without reply" 1 "${CTL[@]}" send --serial "$WORK/slow-tty" AT --timeout-ms 300
check "cause" grep -q 'no reply within 300 ms' "$WORK/err"
run "send without reply as JSON" 1 "${CTL[@]}" send --serial "$WORK/slow-tty" AT --timeout-ms 300 --json
check "no lines" json_is 'd == {"lines": []}'
run "apply without reply" 1 "${CTL[@]}" apply "$WORK/serial.txt" --serial "$WORK/slow-tty" --timeout-ms 300
check "waiting status" has_line "$WORK/slow-tty"$'\t\tMID\tosWaitResult' "$WORK/out"

# Cfg.ini is read, never written: not the one given with --cfg, not the one beside orvctl, also
# not after a failure (an installed orvctl run by a user could not write there anyway).
LABEL="settings file"
check "no Cfg.ini created by the runs above" test ! -e "$WORK/Cfg.ini"
check "the file given with --cfg unchanged" cmp -s "$WORK/OnePacket.ini" "$WORK/OnePacket.copy"
mkdir "$WORK/bin" && cp "$ORVCTL" "$WORK/bin/orvctl"
run "failure beside the executable" 1 "$WORK/bin/orvctl" --catalogue "$CATALOGUE" get --serial "$WORK/no-such-tty" UART
check "no Cfg.ini created" test ! -e "$WORK/bin/Cfg.ini"
check "nothing about saving" test "$(grep -c 'could not be saved' "$WORK/err")" = 0
cp "$WORK/OnePacket.copy" "$WORK/bin/Cfg.ini"
run "settings beside the executable" 0 "$WORK/bin/orvctl" --catalogue "$CATALOGUE" get "${TTY[@]}" --log --timeout-ms 20000
check "read: two packets" test "$(grep -c '^>\[Tx ->\]' "$WORK/err")" = 2
check "file unchanged" cmp -s "$WORK/bin/Cfg.ini" "$WORK/OnePacket.copy"

finish
