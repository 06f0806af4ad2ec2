#!/usr/bin/env bash
# tests/fikstur/birim_calistir.sh SECONDS COMMAND [ARG...]
# Runs a unit test binary and prints only what tells a failure apart: each
# failed test with its own output, the summary, and the output of the test
# that was still running if the binary did not end within SECONDS (set below
# ctest's own limit, which would kill this script before it could say which
# test hung). A passing run prints its summary alone, so a failure further on
# in a long CI log is not pushed out of sight by hundreds of passing tests.
set -uo pipefail
sure=$1
shift
cikti=$(mktemp)
trap 'rm -f "$cikti"' EXIT
timeout --kill-after=10 "$sure" "$@" >"$cikti" 2>&1
kod=$?

awk -v sure="$sure" -v kod="$kod" '
  /^\[ RUN      \]/ { tampon = $0; testte = 1; next }
  /^\[       OK \]/ || (/^\[  SKIPPED \]/ && testte) { tampon = ""; testte = 0; next }
  /^\[  FAILED  \]/ && testte { print tampon; print; tampon = ""; testte = 0; next }
  testte { tampon = tampon "\n" $0; next }
  /^\[----------\]/ || /^$/ { next }
  { print }
  END {
    if (testte) {
      print tampon
      if (kod == 124 || kod == 137) print "[  HUNG    ] the test above was still running after " sure " s"
    }
  }
' "$cikti"
exit "$kod"
