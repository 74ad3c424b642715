#!/usr/bin/env bash
# One fuzz target in the test suite. Usage: run.sh FUZZER NAME SECONDS
#  1. Every input of tests/fuzz/regressions/NAME (faults found and fixed)
#     runs clean.
#  2. Every input that tests/expected_failures.txt lists for NAME (faults
#     still being fixed) still fails with its report: one that runs clean is
#     fixed, and its line must go (its input moves to regressions/NAME).
#  3. SECONDS of fuzzing from the seeds in tests/fuzz/corpus/NAME, in a
#     scratch corpus, going on past a fault; each fault found fails the test
#     unless its report matches a listed fault of NAME, which is only shown.
set -uo pipefail
fuzzer=$1
name=$2
seconds=$3
source "$(dirname "$0")/common.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

for input in "$fuzz_here/regressions/$name"/*; do
  [ -f "$input" ] || continue
  if classify "$fuzzer" "$name" "$input" "$work/report" >/dev/null; then
    echo "FAIL - regression input ${input#"$fuzz_root"/} fails again:"
    report_gist "$work/report"
    failed=1
  else
    echo "ok - regression input ${input#"$fuzz_root"/}"
  fi
done

while IFS=$'\t' read -r pattern input; do
  [ -n "$input" ] || continue
  path=$fuzz_root/$input
  if [ ! -f "$path" ]; then
    echo "FAIL - tests/expected_failures.txt names $input, which does not exist"
    failed=1
  elif ! classify "$fuzzer" "$name" "$path" "$work/report" >/dev/null; then
    echo "FAIL - $input now runs clean: the fault is fixed. Remove its line from tests/expected_failures.txt"
    echo "       and move the input to tests/fuzz/regressions/$name/."
    failed=1
  elif ! grep -qE -- "$pattern" "$work/report"; then
    echo "FAIL - $input fails, but not with the listed report /$pattern/:"
    report_gist "$work/report"
    failed=1
  else
    echo "ok - $input still fails as listed (expected failure, being fixed): /$pattern/"
  fi
done < <(known_faults "$name")

mkdir -p "$work/corpus" "$work/found"
# shellcheck disable=SC2046
"$fuzzer" $(fuzz_options "$name") -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  -max_total_time="$seconds" -artifact_prefix="$work/found/" "$work/corpus" "$fuzz_here/corpus/$name" \
  >"$work/log" 2>&1
if ! grep -q '^INFO: exiting' "$work/log"; then
  echo "FAIL - the fuzzer did not run to its end:"
  tail -20 "$work/log"
  exit 1
fi
stats=$(grep -E '^#[0-9]+: cov:' "$work/log" | tail -1)
echo "# fuzz_$name, ${seconds} s: ${stats:-no statistics}"

for found in "$work/found"/*; do
  [ -f "$found" ] || continue
  kind=$(basename "$found" | cut -d- -f1)
  if ! pattern=$(classify "$fuzzer" "$name" "$found" "$work/report"); then
    # Slow or hungry only under the fork's load: not reproducible alone.
    echo "# $kind input did not fail again alone; left out"
    continue
  fi
  if [ -n "$pattern" ]; then
    echo "# known fault (tests/expected_failures.txt) found again, $kind: /$pattern/"
    continue
  fi
  keep=${FUZZ_FINDINGS:-$PWD/fuzz-findings}/$name
  mkdir -p "$keep"
  cp "$found" "$keep/"
  echo "FAIL - a new fault, $kind; input kept as $keep/$(basename "$found"):"
  report_gist "$work/report"
  failed=1
done
exit $failed
