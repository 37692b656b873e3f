#!/usr/bin/env bash
# The main window in network operation against three simulated modules, in network namespaces
# of its own:
#
#   tool namespace: ta 10.203.1.1/24 ---- ma in m1: 10.203.1.2 (Mod1), 10.203.1.3 (Mod2)
#                   tb 10.203.2.1/24 ---- mb in m2: 10.203.2.2 (Mod3)
#
# The window runs in the tool namespace (offscreen); the modules' traces go to files the driver
# reads (NET_WINDOW_TRACES, colon-separated).
# Usage: net_window.sh DRIVER ORVSIM CATALOGUE ORVCTL [gtest options]. Needs root; exits 77 without.
# With NET_WINDOW_DISPLAY set to with_xvfb.sh the driver runs on a virtual X display of its own,
# started inside the tool namespace.
set -u
driver=$1 orvsim=$2 catalogue=$3 orvctl=$4
shift 4
source "$(dirname "$0")/../../../scripts/netns-helpers.sh"
orvt_require_root
set -e

orvt_ns_add tool
orvt_ns_add m1
orvt_ns_add m2
tool=$ORVT_PREFIX-tool m1=$ORVT_PREFIX-m1 m2=$ORVT_PREFIX-m2
orvt_link "$tool" ta 10.203.1.1/24 "$m1" ma 10.203.1.2/24
orvt_link "$tool" tb 10.203.2.1/24 "$m2" mb 10.203.2.2/24
ip -n "$m1" addr add 10.203.1.3/24 dev ma

# Mod2 and Mod3 can be upgraded; they keep what they receive in $ORVT_WORK/ModN.img and answer
# with a new version after each upgrade (V1.1-1, V1.1-2, ...). Mod2 answers OK to a value of WANN
# but keeps its own.
orvt_start_sim "$m1" m1.log "$orvsim" "$catalogue" \
  --module ip=10.203.1.2,mac=0A0000000C01,name=Mod1,ver=V1.0 \
  --module "ip=10.203.1.3,mac=0A0000000C02,name=Mod2,ver=V1.1,ver-after=V1.1-%n,ifname=ma,image-out=$ORVT_WORK/Mod2.img,ignore=WANN"
orvt_start_sim "$m2" m2.log "$orvsim" "$catalogue" \
  --module "ip=10.203.2.2,mac=0A0000000C03,name=Mod3,ver=V2.0,ver-after=V2.0-%n,ifname=mb,image-out=$ORVT_WORK/Mod3.img"

set +e
NET_WINDOW_TRACES="$ORVT_WORK/m1.log:$ORVT_WORK/m2.log" NET_WINDOW_IMAGES="$ORVT_WORK" NET_WINDOW_ORVCTL="$orvctl" \
  orvt_exec_showing_logs "$tool" 80 ${NET_WINDOW_DISPLAY:+bash "$NET_WINDOW_DISPLAY"} "$driver" "$@"
