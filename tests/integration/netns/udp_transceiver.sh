#!/usr/bin/env bash
# The network transceiver against simulated modules, in network namespaces of its own:
#
#   tool namespace: ta 10.201.1.1/24 ---- ma in m1: 10.201.1.2 .3 .4 (orvsim: A1, A2, A3)
#                   tb 10.201.2.1/24 ---- mb in m2: 10.201.2.2 .3 .4 (orvsim: B1, B2; B3 with its own word)
#
# A1 and B1 behave; A2 answers from port 5000; A3 cuts replies into 12-byte datagrams; B2 has its
# echo off; B3 answers only the word OTHERWORD1, with the word before its reply. B8 (10.201.2.8)
# answers the search by a broadcast to 10.201.2.255, B9 (10.201.9.5 on mb, outside the tool's
# subnets) by one to 255.255.255.255, as such modules do; the tool namespace has no route back to
# B9, so its reverse-path filter is off to let that reply in.
# Usage: udp_transceiver.sh DRIVER ORVSIM CATALOGUE [gtest options]. Needs root; exits 77 without.
set -u
driver=$1 orvsim=$2 catalogue=$3
shift 3
source "$(dirname "$0")/../../../scripts/netns-helpers.sh"
orvt_require_root
set -e

orvt_ns_add tool
orvt_ns_add m1
orvt_ns_add m2
tool=$ORVT_PREFIX-tool m1=$ORVT_PREFIX-m1 m2=$ORVT_PREFIX-m2
orvt_link "$tool" ta 10.201.1.1/24 "$m1" ma 10.201.1.2/24
orvt_link "$tool" tb 10.201.2.1/24 "$m2" mb 10.201.2.2/24
for host in 3 4; do
  ip -n "$m1" addr add "10.201.1.$host/24" dev ma
  ip -n "$m2" addr add "10.201.2.$host/24" dev mb
done

ip -n "$m2" addr add 10.201.2.8/24 dev mb
ip -n "$m2" addr add 10.201.9.5/24 dev mb
for conf in all tb; do
  ip netns exec "$tool" sysctl -qw "net.ipv4.conf.$conf.rp_filter=0"
done

orvt_start_sim "$m1" m1.log "$orvsim" "$catalogue" \
  --module ip=10.201.1.2,mac=0A0000000A01,name=ModA1,ver=V1.0 \
  --module ip=10.201.1.3,mac=0A0000000A02,name=ModA2,ver=V1.0,reply-port=5000 \
  --module ip=10.201.1.4,mac=0A0000000A03,name=ModA3,ver=V1.0,split=12
orvt_start_sim "$m2" m2.log "$orvsim" "$catalogue" \
  --module ip=10.201.2.2,mac=0A0000000B01,name=ModB1,ver=V2.0 \
  --module ip=10.201.2.3,mac=0A0000000B02,name=ModB2,ver=V2.0,echo=off
orvt_start_sim "$m2" m2-word.log "$orvsim" "$catalogue" --word OTHERWORD1 \
  --module ip=10.201.2.4,mac=0A0000000B03,name=ModB3,ver=V2.0,word-prefix=1

orvt_start_bg "$m2" "$ORVT_WORK/b8.log" "$driver" --answer-by-broadcast 10.201.2.8 10.201.2.255 \
  10.201.2.8,ModB8,0A0000000B08,V8.0
orvt_wait_ready "$ORVT_WORK/b8.log" "$ORVT_LAST_PID"
orvt_start_bg "$m2" "$ORVT_WORK/b9.log" "$driver" --answer-by-broadcast 10.201.9.5 255.255.255.255 \
  10.201.9.5,ModB9,0A0000000B09,V9.0
orvt_wait_ready "$ORVT_WORK/b9.log" "$ORVT_LAST_PID"

set +e
orvt_exec_showing_logs "$tool" 60 "$driver" "$@"
