#!/usr/bin/env bash
# The Windows build's tests under Wine, each run once. Wine 8.0 itself (its
# Linux process, not the program) now and then dies of a segmentation fault
# as a test program exits after it has passed: seen in about one run of the
# whole suite in ten, with many programs side by side. Only that is run
# again, at most twice more: a test that ctest counts as failed by an exit
# code or a signal although its output holds gtest's closing pass line and
# no failure line (Wine may print after it as it dies). Any other failure,
# a timeout too, fails the run at once, and so does every failure of a test
# that is no gtest program (the shell checks print no such line).
#   scripts/wine_ctest.sh JOBS CTEST_ARGS...
# CTEST_ARGS choose the tests (--preset x86-windows); JOBS is for the first
# run, the runs again are of one test each.
set -euo pipefail
jobs=$1
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs ctest with the given arguments, its console shown and kept in
# $scratch/NAME.out, its JUnit report in $scratch/NAME.xml; the exit code
# is ctest's.
run_ctest() {
  local name=$1
  shift
  local rc=0
  ctest "$@" --output-junit "$scratch/$name.xml" 2>&1 | tee "$scratch/$name.out" || rc=${PIPESTATUS[0]}
  return "$rc"
}

# One line per test that the run of NAME failed: "exit-crash TEST" for a
# test that passed and whose process then died, "failed TEST (REASON)" for
# any other. ctest's closing list names the failed tests and why (Failed for
# an exit code, the signal's name, Timeout, Not Run); the JUnit report holds
# each test's output. A run that failed with no test in that list (an error
# of ctest's own) is one "failed" line.
failures() {
  local name=$1
  awk '
    function unescape(s) {
      gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
      gsub(/&amp;/, "\\&", s)
      return s
    }
    # The JUnit report first: which tests printed gtest pass and failure lines.
    FNR == NR {
      line = $0
      if (match(line, /<testcase name="[^"]*"/)) {
        test = unescape(substr(line, RSTART + 16, RLENGTH - 17))
        next
      }
      if (sub(/^[ \t]*<system-out>/, "", line)) {
        in_output = 1
      }
      closing = sub(/<\/system-out>.*$/, "", line)
      if (in_output && line ~ /^\[  PASSED  \] [0-9]+ tests?\./) {
        passed[test] = 1
      }
      if (in_output && line ~ /^\[  FAILED  \] /) {
        failed[test] = 1
      }
      if (closing) {
        in_output = 0
      }
      next
    }
    # Then the console: the list of failed tests that ctest closes with.
    /^The following tests FAILED:$/ { in_list = 1; next }
    in_list && match($0, /^\t *[0-9]+ - .* \([^()]*\)$/) {
      entry = $0
      sub(/^\t *[0-9]+ - /, "", entry)
      reason = entry
      sub(/^.* \(/, "", reason)
      sub(/\)$/, "", reason)
      test = substr(entry, 1, length(entry) - length(reason) - 3)
      listed++
      if (reason != "Timeout" && reason != "Not Run" && passed[test] && !failed[test]) {
        print "exit-crash " test
      } else {
        print "failed " test " (" reason ")"
      }
      next
    }
    in_list { in_list = 0 }
    END { if (!listed) print "failed ctest itself (see above)" }
  ' "$scratch/$name.xml" "$scratch/$name.out"
}

# A regular expression that matches the name alone.
exactly() {
  printf '^%s$' "$(sed 's/[][\\.*^$+?(){}|]/\\&/g' <<<"$1")"
}

if run_ctest all "$@" -j "$jobs"; then
  echo "windows: 0 retries for Wine's exit crash"
  exit 0
fi
# Every failure must be Wine's exit crash for any test to run again.
crashed=()
while read -r kind test; do
  if [ "$kind" != exit-crash ]; then
    echo "windows: failed, and not by Wine's exit crash: $test" >&2
    exit 1
  fi
  crashed+=("$test")
done < <(failures all)

retries=0
names=()
for test in "${crashed[@]}"; do
  for again in 1 2; do
    retries=$((retries + 1))
    echo "== $test passed, then Wine died at exit: run again ($again of 2)"
    if run_ctest again "$@" -R "$(exactly "$test")"; then
      if [ "$again" -eq 1 ]; then names+=("$test"); else names+=("$test twice"); fi
      continue 2
    fi
    read -r kind what < <(failures again)
    if [ "$kind" != exit-crash ]; then
      echo "windows: $test passed, then Wine died at exit; run again, it failed otherwise: $what" >&2
      exit 1
    fi
  done
  echo "windows: $test passed, then Wine died at exit, three times" >&2
  exit 1
done
list=$(printf '%s, ' "${names[@]}")
if [ "$retries" -eq 1 ]; then retry=retry; else retry=retries; fi
echo "windows: $retries $retry (${list%, }): passed, then Wine died at exit"
