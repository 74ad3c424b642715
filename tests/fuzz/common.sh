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
  ! "$fuzzer" $(fuzz_options "$name") "$input" >"$report" 2>&1
}
