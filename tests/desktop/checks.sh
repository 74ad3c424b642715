# What both desktop end-to-end scripts use, sourced by each once it runs on
# its own display: the check lines and their count, waiting for a condition,
# and the app's standard error.
fails=0
passes=0
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then passes=$((passes + 1)); echo "ok - $name"; else fails=$((fails + 1)); echo "FAIL - $name"; fi
}
wait_for() {  # wait_for SECONDS COMMAND...
  local t=$1; shift
  for _ in $(seq $((t * 10))); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
log_has() { grep -qF -- "$1" "$work/stderr"; }
# The app's standard error for the record, then the count; the status says
# whether every check passed.
finish() {
  echo "# stderr of the app:"
  sed 's/^/#   /' "$work/stderr"
  rm -rf "$work"
  echo "$passes passed, $fails failed"
  [ "$fails" -eq 0 ]
}
