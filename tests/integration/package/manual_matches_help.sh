#!/usr/bin/env bash
# usage: manual_matches_help.sh ORVCTL ORVSIM MAN_DIR
# The manual pages and the programs' --help must not disagree: every option a program's help
# names appears in its page and every option the page names is one the help knows; every
# command of orvctl has its entry in the page, and every quoted word of the help (the JSON keys) is in the page.
set -euo pipefail
orvctl=$1 orvsim=$2 man_dir=$3
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
export QT_QPA_PLATFORM=offscreen

options() { grep -oE -- '--[a-z][a-z0-9-]*[a-z0-9]' | sort -u; }

# compare NAME HELP_TEXT PAGE
compare() {
  local name=$1 help=$2 page=$3
  local in_help in_page
  in_help=$(options <<<"$help")
  in_page=$(options <"$page")
  [ -n "$in_help" ] || fail "$name: no option found in its help"
  while read -r option; do
    fail "$name: $option is in --help but not in $(basename "$page")"
  done < <(comm -23 <(echo "$in_help") <(echo "$in_page"))
  while read -r option; do
    fail "$name: $option is in $(basename "$page") but no help names it"
  done < <(comm -13 <(echo "$in_help") <(echo "$in_page"))
}

# orvctl: the main help lists the commands; each command's help is read (fwup has its own).
main_help=$("$orvctl" --help)
commands=$(awk '/^Commands:/ { listing = 1; next } listing && /^$/ { exit }
                listing && /^  [a-z]+( |$)/ { print $1 }' <<<"$main_help" | sort -u)
for expected in search get set send ports export apply; do
  grep -qx "$expected" <<<"$commands" || fail "orvctl --help does not list the command $expected"
done
all_help=$main_help
page=$man_dir/orvctl.1.scd
for command in $commands fwup; do
  all_help+=$'\n'$("$orvctl" "$command" --help)
  # Each command has an entry of its own in COMMANDS: a line beginning with it in bold.
  grep -qE "^\*$command\*" "$page" || fail "orvctl.1 has no entry for the command $command"
done
compare orvctl "$all_help" "$page"
while read -r key; do
  grep -qF "$key" "$page" || fail "orvctl.1 does not name $key (a JSON key in the help)"
done < <(grep -oE '"[a-z_]+"' <<<"$all_help" | sort -u)

compare orvsim "$("$orvsim" --help)" "$man_dir/orvsim.1.scd"

[ $failures -eq 0 ] || { echo "$failures disagreement(s) between the manual pages and --help" >&2; exit 1; }
echo "manual pages agree with --help"
