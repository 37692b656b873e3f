#!/usr/bin/env bash
# usage: completion.sh ORVCTL COMPLETION_FILE
# orvctl's bash completion, run by bash with bash-completion as an interactive shell would:
# commands, each command's options, option values, files and the serial ports orvctl lists.
set -uo pipefail
orvctl=$(realpath "$1") completion=$2
helpers=/usr/share/bash-completion/bash_completion
[ -r "$helpers" ] || { echo "SKIP: bash-completion is not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/files"
ln -s "$orvctl" "$work/bin/orvctl"
touch "$work/files/line-a.txt" "$work/files/fw.bin"
export PATH=$work/bin:$PATH QT_QPA_PLATFORM=offscreen

# shellcheck disable=SC1090
source "$helpers"
source "$completion"
cd "$work/files"

# The completions offered for the command line "$@" (the last word is the one being typed), one
# a line, sorted.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _orvctl orvctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
}

failures=0
# check "LINE" EXPECTED: EXPECTED is the exact list of completions (space-separated), or, with
# a leading "+", words that must be among them.
check() {
  local line=$1 expected=$2 got
  read -ra words <<<"$line"
  [[ $line == *' ' ]] && words+=("")
  got=$(complete_words "${words[@]}" | tr '\n' ' ' | sed 's/ $//')
  if [[ $expected == +* ]]; then
    for word in ${expected#+}; do
      [[ " $got " == *" $word "* ]] || { echo "FAIL: '$line' offers [$got], lacking $word" >&2; failures=$((failures + 1)); }
    done
  elif [ "$got" != "$expected" ]; then
    echo "FAIL: '$line' offers [$got], expected [$expected]" >&2
    failures=$((failures + 1))
  fi
}

check "orvctl " "+search get set send ports export apply fwup help --help --version"
check "orvctl ap" "apply"
check "orvctl get --se" "--serial"
check "orvctl get --time" "--timeout-ms"
check "orvctl fwup --i" "--ip"
check "orvctl get --parity " "Even Mark None Odd Space"
check "orvctl get --flow " "FC NFC"
check "orvctl get --stop-bits 1" "1 1.5"
check "orvctl set --ip " ""
check "orvctl fwup --mo" "--module --modules"
check "orvctl fwup --modules " "fw.bin line-a.txt"
check "orvctl help " "+fwup get"
check "orvctl apply --sh" "--sheet"
check "orvctl apply --sheet " "fw.bin line-a.txt"
check "orvctl fwup --no" "--no-mac-check"
check "orvctl fwup --file f" "fw.bin"
check "orvctl export --ip 10.0.0.2 --file l" "line-a.txt"
check "orvctl apply l" "line-a.txt"
check "orvctl get --catalogue " "fw.bin line-a.txt"
# Serial ports by the names orvctl lists (whatever this machine has), a path after a slash.
check "orvctl get --serial " "$(orvctl ports | cut -f1 | sort | tr '\n' ' ' | sed 's/ $//')"
check "orvctl get --serial ./l" "./line-a.txt"

[ $failures -eq 0 ] || exit 1
echo "completion passed"
