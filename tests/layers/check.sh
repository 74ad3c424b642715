#!/usr/bin/env bash
# Builds each probe against the module it names: the upward ones must fail
# with a missing header, the downward one must build.
set -uo pipefail
build=$1
status=0
probe() {  # target, expectation (fails|builds)
  out=$(cmake --build "$build" --target "$1" 2>&1)
  rc=$?
  if [ "$2" = fails ]; then
    if [ $rc -eq 0 ]; then
      echo "FAIL: $1 built, but its include points up a layer"
      status=1
    elif ! grep -q 'No such file or directory' <<<"$out"; then
      echo "FAIL: $1 failed for another reason:"
      echo "$out" | tail -5
      status=1
    else
      echo "ok: $1 refused: $(grep -m1 'fatal error' <<<"$out" | sed 's/.*fatal error: //')"
    fi
  elif [ $rc -ne 0 ]; then
    echo "FAIL: $1 should build:"
    echo "$out" | tail -5
    status=1
  else
    echo "ok: $1 builds"
  fi
}
probe layer_probe_core_reaches_app fails
probe layer_probe_core_reaches_gtk fails
probe layer_probe_module_reaches_up fails
probe layer_probe_app_reaches_desktop fails
probe layer_probe_cli_reaches_desktop fails
probe layer_probe_downward builds
exit $status
