#!/usr/bin/env bash
# Checks a system-call trace of an update run (strace -f -y): every file the run wrote
# (one Unix path a line in EXPECTED) was fsync'ed before the last write to the run's
# journal, its commit, and the journal itself was fsync'ed after that write.
#   tests/scripts/durable_before_commit.sh TRACE EXPECTED
set -euo pipefail
trace=$1 expected=$2
[ -s "$expected" ] || { echo "no list of written files: $expected"; exit 1; }
mapfile -t files < <(while IFS= read -r f; do realpath -m "$f"; done <"$expected")
awk -v list="$(printf '%s\n' "${files[@]}")" '
  BEGIN { n = split(list, want, "\n") }
  match($0, /(fsync|fdatasync)\([0-9]+<[^>]*>/) {
    call = substr($0, RSTART, RLENGTH); sub(/^[a-z]+\([0-9]+</, "", call); sub(/>$/, "", call)
    if (!(call in synced)) synced[call] = NR
    if (call ~ /\/journal$/ && commit) journalSynced = NR
  }
  match($0, /(write|pwrite64)\([0-9]+<[^>]*\/journal>/) { commit = NR; journalSynced = 0 }
  END {
    bad = 0
    if (!commit) { print "no write to a journal in the trace"; exit 1 }
    for (i = 1; i <= n; i++) {
      if (want[i] == "") continue
      if (!(want[i] in synced)) { print "never made durable: " want[i]; bad = 1 }
      else if (synced[want[i]] > commit) { print "made durable only after the commit: " want[i]; bad = 1 }
    }
    if (!journalSynced) { print "the commit was not flushed"; bad = 1 }
    if (!bad) print "every written file was durable before the commit (" n " files)"
    exit bad
  }' "$trace"
