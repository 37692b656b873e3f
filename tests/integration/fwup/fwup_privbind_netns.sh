#!/bin/bash
# The firmware upgrade by a user without privileges: orvctl holds no capability and gets ports 9,
# 67 and 69 from the bind helper, which only a group may run. A copy of the helper here is made
# root:GROUP 0750 with cap_net_bind_service, as the package installs it. The user is nobody; the
# group is a group ID that names no group here, so no account or group is added to the system
# and nothing is left behind however the test ends. Between network namespaces made here, as in
# cli_fwup_netns.sh. Needs root and setcap; skipped otherwise.
# Usage: fwup_privbind_netns.sh ORVCTL ORVSIM CATALOGUE ORVBIND
. "$(dirname "$0")/../cli/cli_common.sh"
ORVBIND=$4

if [[ $(id -u) != 0 ]] || ! command -v ip >/dev/null || ! command -v python3 >/dev/null \
   || ! [[ -x /usr/bin/python3 ]] || ! command -v setcap >/dev/null || ! command -v setpriv >/dev/null; then
  echo "SKIP: needs root, ip, /usr/bin/python3, setcap and setpriv"
  exit 77
fi

USER_ID=65534
USER_NAME=$(getent passwd "$USER_ID" | cut -d: -f1)
GROUP_ID=
for gid in $(seq 64100 64999); do
  getent group "$gid" >/dev/null || { GROUP_ID=$gid; break; }
done
[[ -n $GROUP_ID ]] || { echo "FAIL: no free group ID"; exit 1; }

# The user reaches the programs, the helper's copy, the firmware and a home of its own.
chmod 755 "$WORK"
mkdir -m 755 "$WORK/libexec"
HELPER=$WORK/libexec/orvbind
cp "$ORVBIND" "$HELPER"
chown "root:$GROUP_ID" "$HELPER"
chmod 750 "$HELPER"
setcap cap_net_bind_service=ep "$HELPER" || { echo "SKIP: setcap refused on $WORK"; exit 77; }
mkdir -m 777 "$WORK/home"

for ns in t m; do orvt_ns_add "$ns" || exit 1; done
NS_TOOL="$ORVT_PREFIX-t"
NS_MOD="$ORVT_PREFIX-m"
orvt_link "$NS_TOOL" va 10.204.1.1/24 "$NS_MOD" fm0 10.204.1.11/24 || exit 1
for s in all default; do
  ip netns exec "$NS_MOD" sysctl -qw "net.ipv4.conf.$s.rp_filter=0"
done

head -c 100000 /dev/urandom >"$WORK/image"
{ printf 'ORV1'; cat "$WORK/image"; } >"$WORK/fw.bin"
chmod 644 "$WORK/fw.bin"
start_sim "$WORK/sim.log" "$NS_MOD" -- --udp --trace \
  --module "ip=10.204.1.11,mac=0A00000000C1,name=M1,ifname=fm0,tag=ORV1,image-out=$WORK/m1.img"

# as_user GROUPS CMD...: CMD in the tool's namespace as nobody, with the supplementary groups
# GROUPS ("" for none), the tests' helper, and a home of its own.
# More options of setpriv's in USER_OPTS.
USER_OPTS=()
as_user() {
  local groups=(--clear-groups)
  [[ -n $1 ]] && groups=(--groups "$1")
  shift
  ip netns exec "$NS_TOOL" env HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" ORVCFG_BIND_HELPER="$HELPER" \
    setpriv --reuid="$USER_ID" --regid="$USER_ID" "${groups[@]}" "${USER_OPTS[@]}" -- "$@"
}

# The helper asked directly, as its caller asks it: a socket pair's end as descriptor 3. Prints
# "bound ADDRESS:PORT ..." for the sockets it handed over, "refused STATUS: LINE" or "no access".
ASK_HELPER='
import os, socket, subprocess, sys
ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
try:
    p = subprocess.Popen(sys.argv[1:], pass_fds=(3,), preexec_fn=lambda: os.dup2(theirs.fileno(), 3),
                         stderr=subprocess.PIPE)
except PermissionError:
    print("no access"); sys.exit(0)
theirs.close()
msg, fds, _, _ = socket.recv_fds(ours, 1, 64)
err = p.stderr.read().decode().strip()
status = p.wait()
if fds:
    print("bound " + " ".join("%s:%d" % socket.socket(fileno=fd).getsockname() for fd in fds))
else:
    print("refused %d: %s" % (status, err))'
# The system's Python: root's may live where nobody may not go.
ask() { as_user "$1" /usr/bin/python3 -c "$ASK_HELPER" "$HELPER" "${@:2}"; }

# A copy of the helper that has lost its capability (copied without it): the bind the system
# refuses is named as that, with the cure.
NOCAP=$WORK/libexec/orvbind-nocap
cp "$ORVBIND" "$NOCAP"
chown "root:$GROUP_ID" "$NOCAP"
chmod 750 "$NOCAP"
run "a helper without its capability" 0 as_user "$GROUP_ID" /usr/bin/python3 -c "$ASK_HELPER" "$NOCAP" 67 0.0.0.0
check "the lost capability named, with the cure" has_line "refused 1: orvbind: the helper has lost its capability to bind \
privileged ports: an administrator restores it (sudo setcap cap_net_bind_service=ep $NOCAP) or reinstalls the package" "$WORK/out"

run "the helper, asked for a port that is not the upgrade's" 0 ask "$GROUP_ID" 53 0.0.0.0
check "refused" has_line 'refused 1: orvbind: port "53" is not one of the firmware upgrade'"'"'s ports (9, 67, 69)' "$WORK/out"
run "the helper, asked for an address that is not local" 0 ask "$GROUP_ID" 67 10.204.1.1 10.204.1.99
check "refused, nothing handed over" has_line 'refused 1: orvbind: 10.204.1.99 is not an address of this machine' "$WORK/out"
run "the helper, asked for a text that is no address" 0 ask "$GROUP_ID" 69 010.204.1.1
check "refused" has_line 'refused 1: orvbind: "010.204.1.1" is no IPv4 address' "$WORK/out"
run "the helper, asked for the upgrade's ports" 0 ask "$GROUP_ID" 67 0.0.0.0 10.204.1.1
check "both sockets handed over" has_line 'bound 0.0.0.0:67 10.204.1.1:67' "$WORK/out"
run "the helper, run by a user outside its group" 0 ask "" 67 0.0.0.0
check "the system refuses" has_line 'no access' "$WORK/out"
run "the helper, run without its socket" 1 as_user "$GROUP_ID" "$HELPER" 67 0.0.0.0
check "refused" grep -qx "orvbind: descriptor 3 is not the caller's UNIX socket" "$WORK/err"

# A service of root's that a user reaches: the user connects to it and hands the connection to the
# helper as descriptor 3. The service must get nothing.
SERVICE='
import os, socket, subprocess, sys
srv = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
srv.bind(sys.argv[1]); os.chmod(sys.argv[1], 0o777); srv.listen(1)
user = subprocess.Popen(sys.argv[2:], stderr=subprocess.PIPE)
conn, _ = srv.accept()
conn.settimeout(60)
msg, fds, _, _ = socket.recv_fds(conn, 1, 64)
print("handed %d: %s" % (len(fds), user.stderr.read().decode().strip()))
sys.exit(user.wait())'
CONNECT='import os, socket, sys
c = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET); c.connect(sys.argv[1]); os.dup2(c.fileno(), 3)
os.execv(sys.argv[2], sys.argv[2:])'
run "the helper, handed a connection to another user's service" 1 python3 -c "$SERVICE" "$WORK/service" \
  ip netns exec "$NS_TOOL" setpriv --reuid="$USER_ID" --regid="$USER_ID" --groups "$GROUP_ID" -- \
  /usr/bin/python3 -c "$CONNECT" "$WORK/service" "$HELPER" 67 0.0.0.0
check "the service got nothing" has_line "handed 0: orvbind: descriptor 3 is not the caller's UNIX socket" "$WORK/out"

# A search port the user typed is not the upgrade server's, also when it is one of its numbers.
for port in 53 67; do
  run "a search on port $port" 1 as_user "$GROUP_ID" "$ORVCTL" search --port "$port" --json
  check "refused by the system, the helper not asked" grep -q "Port $port: permission denied (needs root or CAP_NET_BIND_SERVICE)\$" "$WORK/err"
done

run "an upgrade by a member of the group" 0 as_user "$GROUP_ID" "$ORVCTL" fwup --mac 0A00000000C1 --ip 10.204.1.11 \
  --file "$WORK/fw.bin" --json
check "the module keeps the image" cmp -s "$WORK/image" "$WORK/m1.img"
check "JSON result" json_is 'd["result"] == "success" and d["bytes"] == 100000'

restarts_before=$(grep -c 'FWUP 0A00000000C1 restart' "$WORK/sim.log")
run "an upgrade by a user outside the group" 1 as_user "" "$ORVCTL" fwup --mac 0A00000000C1 --ip 10.204.1.11 \
  --file "$WORK/fw.bin" --json
MESSAGE="Port 9 may be opened only by the members of the group orvcfg: ask an administrator to add you (sudo usermod -aG orvcfg $USER_NAME), then log in again"
check "one line that says how to join the group" has_line \
  "orvctl: the upgrade server could not start on UDP ports 9, 67 and 69: $MESSAGE" "$WORK/err"
check "JSON still printed, with the message" json_is "[(m['result'], m['attempts'], m['note']) for m in ([d] if isinstance(d, dict) else d)]
  == [('not started', 0, '''$MESSAGE''')]"
check "the module was not touched" test "$(grep -c 'FWUP 0A00000000C1 restart' "$WORK/sim.log")" -eq "$restarts_before"
run "an upgrade of two modules by a user outside the group" 1 as_user "" "$ORVCTL" fwup --module 0A00000000C1,10.204.1.11 \
  --module 0A00000000C2,10.204.1.12 --file "$WORK/fw.bin" --json
check "the message said once" test "$(grep -c 'may be opened only by the members' "$WORK/err")" -eq 1
check "the summary counts as the results" has_line "0 succeeded, 0 failed, 0 interrupted, 2 not started" "$WORK/err"
check "JSON: neither started" json_is "[(m['result'], m['outcome']) for m in d] == [('not started', 'not started')] * 2"

# A member whose process may not gain the helper's capability (a bounding set without it) is not
# sent to join the group it is in: the cause is named.
USER_OPTS=(--bounding-set -net_bind_service)
run "an upgrade by a member without the capability in its bounding set" 1 as_user "$GROUP_ID" "$ORVCTL" fwup \
  --mac 0A00000000C1 --ip 10.204.1.11 --file "$WORK/fw.bin"
USER_OPTS=()
check "the cause named, not the group" has_line "orvctl: the upgrade server could not start on UDP ports 9, 67 and 69: \
Port 9: permission denied (needs root or CAP_NET_BIND_SERVICE); the bind helper $HELPER cannot be run: Operation not permitted" "$WORK/err"

check "orvctl holds no capability" test -z "$(getcap "$ORVCTL")"

# Services of root's on the upgrade's ports, sharing them (SO_REUSEADDR) as dnsmasq does: the
# helper hands out no port another user holds on an overlapping address (the wildcard overlaps
# every address), and the upgrade names the holder's user, whose process it may not inspect.
hold_udp "$NS_TOOL" 0.0.0.0 69 reuse
hold_udp "$NS_TOOL" 127.0.0.1 67 reuse
while IFS='|' read -r label args want; do
  # shellcheck disable=SC2086
  run "the helper, asked for $label" 0 ask "$GROUP_ID" $args
  check "$label: $want" has_line "$want" "$WORK/out"
done <<'CASES'
an address under root's wildcard|69 10.204.1.1|refused 1: orvbind: port 69 on 10.204.1.1 is held by another user (user ID 0)
the wildcard over root's address|67 0.0.0.0|refused 1: orvbind: port 67 on 0.0.0.0 is held by another user (user ID 0)
an address beside root's|67 10.204.1.1|bound 10.204.1.1:67
a port root does not hold|9 0.0.0.0 10.204.1.1|bound 0.0.0.0:9 10.204.1.1:9
CASES
restarts_before=$(grep -c 'FWUP 0A00000000C1 restart' "$WORK/sim.log")
run "an upgrade by a member while root's service holds a port" 1 as_user "$GROUP_ID" "$ORVCTL" fwup \
  --mac 0A00000000C1 --ip 10.204.1.11 --file "$WORK/fw.bin"
check "the holder's user named" has_line "orvctl: the upgrade server could not start on UDP ports 9, 67 and 69: \
Port is occupied; Port: 67; User: root" "$WORK/err"
check "the module was not touched" test "$(grep -c 'FWUP 0A00000000C1 restart' "$WORK/sim.log")" -eq "$restarts_before"
finish
