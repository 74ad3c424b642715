# Shared by tests/fuzz/run.sh (the short runs of the test suite) and
# scripts/fuzz (long campaigns): the fuzzers' limits and how a fault that was
# found is shown.
fuzz_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
fuzz_root=$(cd "$fuzz_here/../.." && pwd)

# Limits for one input. No allocation of the program's may exceed 1 GiB (the
# decoders' budget is 512 MB a picture): a larger one is reported at once, an
# out-of-memory finding with its stack instead of a slow run into the
# timeout; any input running longer than the timeout is a finding too.
FUZZ_TIMEOUT=${FUZZ_TIMEOUT:-10}
FUZZ_RSS_MB=${FUZZ_RSS_MB:-2560}
FUZZ_MALLOC_MB=${FUZZ_MALLOC_MB:-1024}

# The libFuzzer options every run of target $1 shares.
fuzz_options() {
  local name=$1 max_len=4096
  case $name in
    image) max_len=65536 ;;  # pictures of a few kilobytes, with room to grow
    batch) max_len=8192 ;;
  esac
  echo "-timeout=$FUZZ_TIMEOUT -rss_limit_mb=$FUZZ_RSS_MB -malloc_limit_mb=$FUZZ_MALLOC_MB -max_len=$max_len"
  [ -f "$fuzz_here/dict/$name.dict" ] && echo "-dict=$fuzz_here/dict/$name.dict"
  return 0
}

# Fuzzes with fuzzer $1 (target $2) into corpus folder $3, from the seeds in
# $4, until $5 inputs have run or $6 seconds have passed (0: no such limit),
# and goes on past the faults it finds: each one's input is kept with the
# prefix $7 (crash-..., timeout-..., oom-...) and a new process goes on from
# the corpus. The fuzzers' output is appended to $8; prints the number of
# inputs run. One long process instead of libFuzzer's fork mode, whose jobs
# (1 s, 2 s, ... each a new process running its share of the corpus first)
# ran the quick targets at less than half the speed and the batch target at
# a fraction of it.
fuzz_until() {
  local fuzzer=$1 name=$2 corpus=$3 seeds=$4 runs=$5 seconds=$6 prefix=$7 log=$8
  local total=0 start=$SECONDS left n status
  local limits=()
  while :; do
    limits=()
    if [ "$runs" -gt 0 ]; then
      if [ "$total" -ge "$runs" ]; then break; fi
      limits+=(-runs=$((runs - total)))
    fi
    if [ "$seconds" -gt 0 ]; then
      left=$((seconds - (SECONDS - start)))
      if [ "$left" -le 0 ]; then break; fi
      limits+=(-max_total_time="$left")
    fi
    status=0
    # shellcheck disable=SC2046
    "$fuzzer" $(fuzz_options "$name") "${limits[@]}" -print_final_stats=1 -artifact_prefix="$prefix" \
      "$corpus" "$seeds" >"$log.part" 2>&1 || status=$?
    n=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+)$/\1/p' "$log.part" | tail -1)
    cat "$log.part" >>"$log"
    total=$((total + ${n:-0}))
    if [ "$status" -eq 0 ]; then break; fi
    # A fault among the corpus itself would end every new process the same way.
    if ! grep -qE '[[:space:]]INITED ' "$log.part"; then
      echo "fuzz_until: the fuzzer of $name stopped before it began (status $status); see $log" >&2
      break
    fi
  done
  rm -f "$log.part"
  echo "$total"
}

# The coverage, features and inputs of corpus $3 (and the seeds $4) as
# fuzzer $1 of target $2 counts them, as "cov ft corp".
corpus_coverage() {
  # shellcheck disable=SC2046
  "$1" $(fuzz_options "$2") -runs=0 "$3" "$4" 2>&1 |
    sed -nE 's/^#[0-9]+[[:space:]]+INITED cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+).*/\1 \2 \3/p' | tail -1
}

# The lines of a report that say what went wrong and where: the sanitizer's
# or libFuzzer's headline, a failed property, and the first frames.
report_gist() {
  grep -A2 -E '==FUZZ PROPERTY==' "$1" | head -3
  grep -E '==ERROR|ERROR: libFuzzer|runtime error:|^ +#[0-9]+ .*(src/|tests/fuzz/|stb_image|lib[a-z0-9_+-]+\.so)|^SUMMARY' "$1" |
    grep -vE 'libc\.so|__sanitizer|fuzzer::' | head -12
}

# Runs fuzzer $1 of target $2 on input $3 with the report in $4; true when
# the input fails.
fails() {
  local fuzzer=$1 name=$2 input=$3 report=$4
  # shellcheck disable=SC2046
  ! "$fuzzer" $(fuzz_options "$name") -artifact_prefix="${TMPDIR:-/tmp}/" "$input" >"$report" 2>&1
}
