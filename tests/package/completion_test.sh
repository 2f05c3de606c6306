#!/usr/bin/env bash
# The bash completion of tq4710k-cli, called as bash calls it: COMP_WORDS and COMP_CWORD set,
# the function run, COMPREPLY read.
#   completion_test.sh COMPLETION_FILE
set -u
# shellcheck source=/dev/null
source "$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/sub"
touch "$tmp/bench.txt"

failed=0
# expect "WANTED (sorted, space-separated)" WORD... ; the last word is the one completed.
expect() {
  local wanted=$1
  shift
  COMP_WORDS=(tq4710k-cli "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _tq4710k_cli
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
  if [ "$got" != "$wanted" ]; then
    echo "FAIL: tq4710k-cli $*<TAB>"
    echo "   wanted: $wanted"
    echo "   got:    $got"
    failed=1
  fi
}
# has "OPTION..." WORD...: each option is among the offers; lacks: none of them is.
offers() {
  local mode=$1 opts=$2
  shift 2
  COMP_WORDS=(tq4710k-cli "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _tq4710k_cli
  local o
  for o in $opts; do
    local found=0
    printf '%s\n' "${COMPREPLY[@]}" | grep -qx -- "$o" && found=1
    if [ "$mode" = has ] && [ $found = 0 ]; then echo "FAIL: tq4710k-cli $*<TAB> lacks $o"; failed=1; fi
    if [ "$mode" = lacks ] && [ $found = 1 ]; then echo "FAIL: tq4710k-cli $*<TAB> offers $o"; failed=1; fi
  done
}

expect "identify poll ports read-address read-sn records scan search set-address write-sn" ""
expect "--timeout" --ti
expect "read-address read-sn records" --timeout 5 re    # 5 is the value, not a command
expect "read-address read-sn records" -p=COM1 re
expect "--config-dir --count --csv" poll --c
offers has "--from --count -o --baud --port" -p COM1 read-sn -
offers lacks "--csv --to -i" -p COM1 read-sn -
offers has "--from --to -i" write-sn -
offers has "--bauds --addresses --timeout --first --sweep --stats" scan -
expect "COM1 COM10 COM11 COM12 COM13 COM14 COM15 COM16" -p COM1
expect "$tmp/bench.txt" read-sn -o "$tmp/b"
expect "$tmp/sub" --config-dir "$tmp/"
expect "" --timeout ""                          # a number: nothing to offer
expect "" poll --count 2 x                      # no command takes a second word

[ $failed = 0 ] && echo "completion: all cases pass"
exit $failed
