#!/usr/bin/env bash
# Firmware campaigns at scale: 1, 8, 32 and 64 simulated modules upgraded at once in 512-byte
# lock-step by one `orvctl fwup --modules` run, beside the same modules served by atftpd and
# dnsmasq, and beside as many plain curl clients fetching the same image from orvtftpd, atftpd
# and dnsmasq. Per round: the TFTP phase's wall time, the aggregate rate, the server's CPU time
# per MiB served, its peak memory and threads, and the clients' CPU per MiB (bench/fwup_campaign.py
# says how each is taken). Everything runs between two network namespaces made here and removed
# on exit (root only):
#
#   tool: ft0 10.205.0.1 (orvctl, or a peer) ---- fm0 in mods: 10.205.0.11 ... (the modules)
#
# Usage: bench/fwup_campaign_bench.sh ORVCTL ORVSIM CATALOGUE ORVTFTPD
#   COUNTS (default "1 8 32 64"), KINDS (default "orvctl atftpd dnsmasq orvtftpd-curl atftpd-curl
#   dnsmasq-curl"), IMAGE_BYTES (default 1048576), ROUND_LIMIT_S (default 300), REPEAT (runs of
#   each round, default 1; medians and ratios to the best peer at the end), ORVCTL_BASE and
#   ORVTFTPD_BASE (another version's builds, for the kinds orvctl-base and orvtftpd-base-curl),
#   ORVCTL_ARGS (more arguments of orvctl fwup, e.g. --log: its stderr is the work directory's
#   orvctl.err, kept with ORVT_KEEP_LOGS=1), PERF_DIR (perf records each server's profile there),
#   SERVER_CPUS and CLIENT_CPUS (taskset core lists of the servers and of the clients; by default
#   core 0 and the others when there are two or more; set both empty to let the scheduler choose).
# The peers come from Debian: atftpd is unpacked from its package into the work directory when it
# is not installed, dnsmasq-base is installed when missing; a peer that cannot be had is left out.
# Exits 1 when a round of ours fails, 77 (skipped) without root or python3.
set -u
orvctl=$(readlink -f "$1") orvsim=$(readlink -f "$2") catalogue=$(readlink -f "$3") orvtftpd=$(readlink -f "$4")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/netns-helpers.sh"
orvt_require_root
kinds=${KINDS:-orvctl atftpd dnsmasq orvtftpd-curl atftpd-curl dnsmasq-curl}

command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }
# drop KIND...: a server or client that is not available is left out, with a note.
drop() { for k in "$@"; do kinds=" $kinds "; kinds=${kinds// $k / }; done; }
atftpd=$(command -v atftpd)
if [[ $kinds == *atftpd* && -z $atftpd ]]; then
  if (cd "$ORVT_WORK" && apt-get download atftpd >/dev/null 2>&1 && dpkg-deb -x atftpd_*.deb atftpd); then
    atftpd=$ORVT_WORK/atftpd/usr/sbin/atftpd
  else
    echo "atftpd unavailable: left out"; drop atftpd atftpd-curl
  fi
fi
if [[ $kinds == *dnsmasq* ]] && ! command -v dnsmasq >/dev/null &&
  ! DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends dnsmasq-base >/dev/null 2>&1; then
  echo "dnsmasq unavailable: left out"; drop dnsmasq dnsmasq-curl
fi
command -v curl >/dev/null || { echo "curl unavailable: plain clients left out"; drop orvtftpd-curl atftpd-curl dnsmasq-curl; }

orvt_ns_add tool && orvt_ns_add mods || exit 1
tool=$ORVT_PREFIX-tool mods=$ORVT_PREFIX-mods
orvt_link "$tool" ft0 10.205.0.1/24 "$mods" fm0 10.205.0.250/24 || exit 1
# Modules in upgrade mode have no address: the BOOTP reply to 255.255.255.255 must reach them.
for s in all default fm0; do ip netns exec "$mods" sysctl -qw "net.ipv4.conf.$s.rp_filter=0"; done
chmod 755 "$ORVT_WORK"
cores=$(nproc)
if ((cores >= 2)); then
  export SERVER_CPUS=${SERVER_CPUS-0} CLIENT_CPUS=${CLIENT_CPUS-1-$((cores - 1))}
fi

# In the background, so that a signal ends the wait at once; the driver ends what it started.
ORVT_WORK=$ORVT_WORK ip netns exec "$tool" python3 "$here/fwup_campaign.py" "$orvctl" "$orvsim" "$catalogue" "$orvtftpd" \
  "${atftpd:-atftpd}" "$ORVT_WORK" "$mods" "${COUNTS:-1 8 32 64}" "$kinds" "${IMAGE_BYTES:-1048576}" &
ORVT_PIDS+=("$!")
wait $!
