#!/usr/bin/env bash
# The upgrade server in network namespaces of its own:
#
#   tool namespace: ta 10.202.1.1/24 ---- ma 10.202.1.2/24 in m1 (a module that still has its address)
#                   tb 10.202.2.1/24 ---- mb (no address) in m2 (a module in upgrade mode)
#
# The module in m2 has no address: the tool's BOOTP reply, broadcast from 10.202.2.1, is let in
# only with its reverse-path filter off. The driver runs the module sockets itself with
# "ip netns exec", in the namespaces named by ORVT_M1 and ORVT_M2.
# Usage: fwup_server.sh DRIVER [gtest options]. Needs root; exits 77 without.
set -u
driver=$1
shift
source "$(dirname "$0")/../../../scripts/netns-helpers.sh"
orvt_require_root
set -e

orvt_ns_add tool
orvt_ns_add m1
orvt_ns_add m2
tool=$ORVT_PREFIX-tool m1=$ORVT_PREFIX-m1 m2=$ORVT_PREFIX-m2
orvt_link "$tool" ta 10.202.1.1/24 "$m1" ma 10.202.1.2/24
ip link add tb netns "$tool" type veth peer name mb netns "$m2"
ip -n "$tool" addr add 10.202.2.1/24 dev tb
ip -n "$tool" link set dev tb up
ip -n "$m2" link set dev mb up
for conf in all default mb; do
  ip netns exec "$m2" sysctl -qw "net.ipv4.conf.$conf.rp_filter=0"
done

export ORVT_M1=$m1 ORVT_M2=$m2
set +e
orvt_exec_showing_logs "$tool" 60 "$driver" "$@"
