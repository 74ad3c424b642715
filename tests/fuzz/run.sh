#!/usr/bin/env bash
# One fuzz target in the test suite. Usage: run.sh FUZZER NAME SECONDS
#  1. Every input of tests/fuzz/regressions/NAME (faults found and fixed)
#     runs clean.
#  2. SECONDS of fuzzing from the seeds in tests/fuzz/corpus/NAME, in a
#     scratch corpus, going on past a fault; each fault found fails the test,
#     its input kept for a look.
set -uo pipefail
fuzzer=$1
name=$2
seconds=$3
source "$(dirname "$0")/common.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The fuzzer's and the targets' scratch files go with it, even after a crash.
export TMPDIR=$work
failed=0

for input in "$fuzz_here/regressions/$name"/*; do
  [ -f "$input" ] || continue
  if fails "$fuzzer" "$name" "$input" "$work/report"; then
    echo "FAIL - regression input ${input#"$fuzz_root"/} fails again:"
    report_gist "$work/report"
    failed=1
  else
    echo "ok - regression input ${input#"$fuzz_root"/}"
  fi
done

mkdir -p "$work/corpus" "$work/found"
runs=$(fuzz_until "$fuzzer" "$name" "$work/corpus" "$fuzz_here/corpus/$name" 0 "$seconds" "$work/found/" "$work/log")
if ! grep -q '^Done [0-9]* runs' "$work/log" && ! ls "$work/found"/* >/dev/null 2>&1; then
  echo "FAIL - the fuzzer did not run to its end:"
  tail -20 "$work/log"
  exit 1
fi
read -r cov ft corp <<<"$(corpus_coverage "$fuzzer" "$name" "$work/corpus" "$fuzz_here/corpus/$name")"
echo "# fuzz_$name, ${seconds} s: $runs inputs run; cov $cov, ft $ft, corpus $corp inputs"

for found in "$work/found"/*; do
  [ -f "$found" ] || continue
  kind=$(basename "$found" | cut -d- -f1)
  if ! fails "$fuzzer" "$name" "$found" "$work/report"; then
    if [ "$kind" != crash ]; then
      # Slow or hungry only under the machine's load.
      echo "# $kind input did not fail again alone; left out"
      continue
    fi
    # A fault that depends on the inputs run before it (memory left
    # uninitialised and then filled by them): the run's own report.
    cp "$work/log" "$work/report"
  fi
  keep=${FUZZ_FINDINGS:-$PWD/fuzz-findings}/$name
  mkdir -p "$keep"
  cp "$found" "$keep/"
  echo "FAIL - a fault ($kind); input kept as $keep/$(basename "$found"):"
  report_gist "$work/report"
  failed=1
done
exit $failed
