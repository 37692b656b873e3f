#!/bin/bash
# The Ansible collection against simulated modules: ansible-playbook runs inside the tool's network
# namespace (made here, with the modules' namespace behind a veth pair) with the collection from
# the source tree. Check mode with diff sends no save command, a real run changes and proves the
# values, a second run changes nothing and sends no save command, modules missing, refusing a
# value or not keeping it fail their task naming each while the others are reported, facts feed a
# loop, the firmware module upgrades one module and leaves the one already current alone, and the
# README's playbook runs at two sites. ansible-doc shows every module. Nothing is
# sent on the machine's own network, and nothing is written to the user's home. Needs root and
# ansible-core; skipped otherwise.
# Usage: ansible_playbooks_netns.sh ORVCTL ORVSIM CATALOGUE COLLECTIONS
. "$(dirname "$0")/../cli/cli_common.sh"
COLLECTIONS=$4
PLAYBOOKS=$(cd "$(dirname "$0")" && pwd)

if [[ $(id -u) != 0 ]] || ! command -v ip >/dev/null || ! command -v ansible-playbook >/dev/null; then
  echo "SKIP: needs root, ip and ansible-core"
  exit 77
fi

# Ansible's own files (temporary modules, facts cache, retry files) stay in the scratch directory.
mkdir -p "$WORK/home" "$WORK/tmp"
export HOME="$WORK/home" ANSIBLE_HOME="$WORK/home/.ansible" ANSIBLE_LOCAL_TEMP="$WORK/tmp" \
  ANSIBLE_REMOTE_TEMP="$WORK/tmp" ANSIBLE_COLLECTIONS_PATH="$COLLECTIONS" ANSIBLE_NOCOLOR=1 \
  ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_PYTHON_INTERPRETER=auto_silent ANSIBLE_STDOUT_CALLBACK=default
# The modules find orvctl on the PATH.
export PATH="$(cd "$(dirname "$ORVCTL")" && pwd):$PATH"

for m in params firmware facts; do
  run "ansible-doc $m" 0 ansible-doc "orvcfg.fleet.$m"
  check "its options, examples and return values" \
    bash -c "grep -q '^OPTIONS' '$WORK/out' && grep -q '^EXAMPLES' '$WORK/out' && grep -q '^RETURN VALUES' '$WORK/out'"
done

# The README's playbook is the example this test runs at two sites.
LABEL="README"
check "the README's playbook is ansible/examples/site.yml" diff \
  <(sed -n '/^- name: Heartbeat on every module/,/^```$/p' "$COLLECTIONS/../README.md" | sed '$d') \
  <(sed -n '/^- name: Heartbeat on every module/,$p' "$COLLECTIONS/examples/site.yml")

orvt_ns_add t || exit 1
orvt_ns_add m || exit 1
NS_TOOL="$ORVT_PREFIX-t"
NS_MOD="$ORVT_PREFIX-m"
orvt_link "$NS_TOOL" vm 10.207.1.1/24 "$NS_MOD" m0 10.207.1.2/24 || exit 1
for a in 3 11 12; do ip -n "$NS_MOD" addr add "10.207.1.$a/24" dev m0; done
# A module on the link with an address of another subnet: the broadcast search finds it, the tool
# has no route to its address. Only the facts' play sees it.
ip -n "$NS_MOD" addr add 10.99.0.5/24 dev m0
# A module in upgrade mode asks by BOOTP broadcast from an interface without its address.
for s in all default; do
  ip netns exec "$NS_MOD" sysctl -qw "net.ipv4.conf.$s.rp_filter=0"
done
{ printf 'ORV1'; head -c 20000 /dev/urandom; } >"$WORK/fw.bin"

start_sim "$WORK/sim.log" "$NS_MOD" -- --udp --trace \
  --module 'ip=10.207.1.2,mac=0A0000000C01,name=Hall-1' \
  --module 'ip=10.207.1.3,mac=0A0000000C02,name=Hall-2,refuse=WEBPORT' \
  --module 'ip=10.207.1.11,mac=0A0000000D01,name=Gate-1,ver=V1.0,ver-after=V2.0,ifname=m0,tag=ORV1,ignore=TCPTO' \
  --module 'ip=10.207.1.12,mac=0A0000000D02,name=Gate-2,ver=V2.0,ifname=m0,tag=ORV1'

# The save commands (AT+WORD=...) the simulator's trace shows received, AT+E aside.
save_count() { grep 'RX [0-9A-F]* [0-9.:]* AT+[A-Z]*=' "$WORK/sim.log" | grep -vc ' AT+E='; }

# with_syslog FILE CMD...: CMD, with what it sends to the system log (/dev/log) written to FILE:
# in a private mount namespace, /dev is overlaid with a listener's socket in place of the
# machine's log (a module logs its arguments there as it starts). An END line ends the listener.
with_syslog() {
  local log=$1
  shift
  mkdir -p "$WORK/dev-up" "$WORK/dev-work"
  unshare -m --propagation private bash -c '
    log=$1 work=$2
    shift 2
    mount -t overlay overlay -o "lowerdir=/dev,upperdir=$work/dev-up,workdir=$work/dev-work" /dev || exit 9
    python3 -c "
import os, socket, sys
if os.path.lexists(\"/dev/log\"):
    os.unlink(\"/dev/log\")
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(\"/dev/log\")
s.settimeout(600)
with open(sys.argv[1], \"ab\") as f:
    while True:
        d = s.recv(1 << 20)
        if d == b\"END\":
            break
        f.write(d + b\"\\n\")
" "$log" &
    listener=$!
    for _ in $(seq 600); do [[ -S /dev/log ]] && break; sleep 0.1; done
    "$@"
    rc=$?
    python3 -c "import socket; socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM).sendto(b\"END\", \"/dev/log\")"
    wait "$listener"
    exit $rc' _ "$log" "$WORK" "$@"
}

# play LABEL STATUS PLAYBOOK [ARGS...]: ansible-playbook in the tool's namespace, with -v so that
# the results are printed (and can be searched for leaked secrets); with SYSLOG set, what it sends
# to the system log is written there.
play() {
  local label=$1 want=$2 book=$3
  shift 3
  run "$label" "$want" ${SYSLOG:+with_syslog "$SYSLOG"} ip netns exec "$NS_TOOL" ansible-playbook -v -i localhost, -c local \
    -e "catalogue=$CATALOGUE" -e "cfg=$WORK/Cfg.ini" -e "firmware=$WORK/fw.bin" -e "scratch=$WORK" "$@" "$PLAYBOOKS/$book"
}
# no_secret_in_output TEXT...: the last run's output holds none of the texts.
no_secret_in_output() {
  local text
  for text; do
    ! grep -q -e "$text" "$WORK/out" "$WORK/err" || return 1
  done
}

before=$(save_count)
play "params in check mode with diff" 0 params_check.yml --check --diff
check "the diff shown" grep -q '^+MID=Hall-A' "$WORK/out"
check "the passwords shown nowhere" no_secret_in_output S3cretPw Sh33tPw
check "no save command sent" test "$(save_count)" = "$before"

play "params, first run" 0 params_apply.yml -e expect_changed=true --diff
check "save commands sent" test "$(save_count)" -gt "$before"
check "the password shown nowhere" no_secret_in_output S3cretPw
check "the task reported changed" grep -q 'changed=1 ' "$WORK/out"
before=$(save_count)
play "params, second run" 0 params_apply.yml -e expect_changed=false --diff
check "no save command sent" test "$(save_count)" = "$before"
check "the task reported unchanged" grep -q 'changed=0 ' "$WORK/out"

SYSLOG=$WORK/syslog.txt play "params with failing modules and refused values" 0 params_refused.yml
check "the failed task named the missing module" grep -q 'fatal: .*0A0000000CFF' "$WORK/out"
check "the refused passwords shown nowhere" no_secret_in_output Leak3dPw Leak1Pw
check "the modules logged their arguments" grep -q 'orvcfg.fleet.params: Invoked with' "$WORK/syslog.txt"
check "the refused passwords not in the system log" bash -c "! grep -e Leak3dPw -e Leak1Pw '$WORK/syslog.txt'"

start_sim "$WORK/stray.log" "$NS_MOD" -- --udp --module 'ip=10.99.0.5,mac=0A0000000F09,name=Stray-9'
STRAY=$ORVT_LAST_PID
play "facts feeding a loop" 0 facts_loop.yml
orvt_stop "$STRAY"
check "the password read shown nowhere" no_secret_in_output S3cretPw

play "firmware in check mode" 0 firmware.yml --check -e expect_changed=true \
  -e '{"expect_outcomes": ["would be upgraded", "already current"]}'
check "no module sent into its upgrade" bash -c "! grep -q '^FWUP' '$WORK/sim.log'"
play "firmware in check mode, refused" 0 firmware_check_refused.yml
check "no module sent into its upgrade" bash -c "! grep -q '^FWUP' '$WORK/sim.log'"
play "firmware" 0 firmware.yml -e expect_changed=true -e '{"expect_outcomes": ["upgraded", "already current"]}'
check "one module upgraded" test "$(grep -c '^FWUP 0A0000000D01 image' "$WORK/sim.log")" = 1
check "the current one left alone" bash -c "! grep -q '^FWUP 0A0000000D02' '$WORK/sim.log'"
play "firmware again" 0 firmware.yml -e expect_changed=false \
  -e '{"expect_outcomes": ["already current", "already current"]}'
check "no further upgrade" test "$(grep -c '^FWUP 0A0000000D01 restart' "$WORK/sim.log")" = 1

# Two sites from the README's inventory and playbook: each site host runs its modules in its own
# namespace (the interpreter enters it), with the catalogue where the package puts the sample.
orvt_ns_add s || exit 1
orvt_ns_add n || exit 1
NS_SITE2="$ORVT_PREFIX-s"
orvt_link "$NS_SITE2" vn 10.208.1.1/24 "$ORVT_PREFIX-n" n0 10.208.1.2/24 || exit 1
ip -n "$ORVT_PREFIX-n" addr add 10.208.1.3/24 dev n0
start_sim "$WORK/sim2.log" "$ORVT_PREFIX-n" -- --udp --trace \
  --module 'ip=10.208.1.2,mac=0A0000000E01,name=South-1' --module 'ip=10.208.1.3,mac=0A0000000E02,name=South-2'
mkdir -p "$HOME/.local/share/orvcfg"
cp "$CATALOGUE" "$HOME/.local/share/orvcfg/VozIzed.db"
cat >"$WORK/sites.ini" <<INI
[sites]
site-1 ansible_connection=local ansible_python_interpreter="ip netns exec $NS_TOOL /usr/bin/python3"
site-2 ansible_connection=local ansible_python_interpreter="ip netns exec $NS_SITE2 /usr/bin/python3"
INI
saves_both() { echo "$(save_count) $(grep 'RX [0-9A-F]* [0-9.:]* AT+[A-Z]*=' "$WORK/sim2.log" | grep -vc ' AT+E=')"; }
site() {
  run "$1" 0 ip netns exec "$NS_TOOL" ansible-playbook -i "$WORK/sites.ini" "${@:2}" "$COLLECTIONS/examples/site.yml"
}
# both_sites_changed N: the play's recap says changed=N for both sites, and no failure.
both_sites_changed() {
  grep -Eq "^site-1 +: ok=[0-9]+ +changed=$1 .* failed=0 " "$WORK/out" &&
    grep -Eq "^site-2 +: ok=[0-9]+ +changed=$1 .* failed=0 " "$WORK/out"
}
before=$(saves_both)
site "sites in check mode" --check --diff
check "the heartbeat's diff shown" grep -q '^+HEART=ON,60,HB' "$WORK/out"
check "no save command sent" test "$(saves_both)" = "$before"
site "sites"
check "both sites changed" both_sites_changed 1
check "the proof of each site" test "$(grep -c 'module(s) send the heartbeat' "$WORK/out")" = 2
check "site 2 proved its two modules" grep -q '"2 module(s) send the heartbeat"' "$WORK/out"
before=$(saves_both)
site "sites again"
check "nothing changed" both_sites_changed 0
check "no save command sent" test "$(saves_both)" = "$before"

finish
