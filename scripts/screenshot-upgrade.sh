#!/usr/bin/env bash
# Takes a picture of an upgrade dialog while it transfers the firmware to a simulated module: the
# window's network test, run for its upgrade case alone in network namespaces of its own, saves
# the dialog as it shows step 3. Needs root (namespaces).
# Usage: scripts/screenshot-upgrade.sh [build-dir] [picture.png]   (defaults: build-test, upgrade-dialog.png)
# The build directory must hold net_window_driver, orvsim, orvctl and VozIzed.db.
set -euo pipefail

build=$(realpath "${1:-build-test}")
out=$(realpath -m "${2:-upgrade-dialog.png}")
here=$(cd "$(dirname "$0")/.." && pwd)
shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
NET_WINDOW_SHOTS=$shots QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
  bash "$here/tests/integration/net_window/net_window.sh" \
  "$build/tests/integration/net_window/net_window_driver" "$build/tools/orvsim/orvsim" "$build/VozIzed.db" \
  "$build/src/orvctl" --gtest_filter='*UpgradedFromTheirCards'
cp "$shots/upgrade-dialog.png" "$out"
echo "screenshot-upgrade: $out"
