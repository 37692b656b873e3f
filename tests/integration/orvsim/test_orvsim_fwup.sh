#!/usr/bin/env bash
# The module side of a firmware upgrade in the simulator, inside two network namespaces made
# here and removed on exit: the tool's (10.252.0.1 with a TFTP server from Debian, and 10.252.0.2) and the
# modules' (10.252.0.11 and up, on one interface). The test plays the tool with plain sockets.
# Needs root; exits 77 (skipped) without it or without atftpd or tftpd-hpa.
# Usage: test_orvsim_fwup.sh ORVSIM WORKDIR
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../../scripts/netns-helpers.sh
source "$here/../../../scripts/netns-helpers.sh"
orvt_require_root
if ! command -v atftpd >/dev/null && ! command -v in.tftpd >/dev/null; then
  echo "SKIP: no TFTP server (atftpd or tftpd-hpa) is installed"
  exit 77
fi

exe=$1
work=$2
python=${PYTHON:-python3}

# Processes the test started inside its namespaces (the simulator, the TFTP server and its
# children) end with them, also when the test is interrupted.
fwup_cleanup() {
  local ns pid
  for ns in "${ORVT_NAMESPACES[@]}"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do
      kill "$pid" 2>/dev/null || true
    done
  done
  orvt_cleanup
}
trap fwup_cleanup EXIT

rm -rf "$work"
mkdir -p "$work"
orvt_ns_add tool
orvt_ns_add mods
orvt_link "$ORVT_PREFIX-tool" ft0 10.252.0.1/24 "$ORVT_PREFIX-mods" fm0 10.252.0.11/24
ip -n "$ORVT_PREFIX-tool" addr add 10.252.0.2/24 dev ft0
for i in 12 13 31 32 33 34 35 36 38 39 40; do
  ip -n "$ORVT_PREFIX-mods" addr add "10.252.0.$i/24" dev fm0
done

# In the background, so that a signal ends the wait at once and the cleanup ends the test's side.
ip netns exec "$ORVT_PREFIX-tool" "$python" "$here/orvsim_fwup_tool.py" \
  "$exe" "$work" "$ORVT_PREFIX-mods" &
wait $!
