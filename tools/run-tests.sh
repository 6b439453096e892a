#!/usr/bin/env bash
# `make test`: every phase in turn, then one line per phase with its time, so
# a slow phase shows in every log. The first phase that fails ends the run
# (the lines are printed all the same) and its status is the run's.
set -uo pipefail
cd "$(dirname "$0")/.."

sub_make() { "${MAKE:-make}" --no-print-directory "$@"; }

names=()
seconds=()
states=()

run_phase() {
  local name=$1
  shift
  local start=$EPOCHREALTIME
  "$@"
  local rc=$?
  names+=("$name")
  seconds+=("$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", b - a }')")
  if ((rc == 0)); then states+=(ok); else states+=("failed ($rc)"); fi
  return $rc
}

print_phases() {
  local total=0 i
  echo
  echo "== make test: time per phase"
  for i in "${!names[@]}"; do
    printf '%-22s %6s s  %s\n' "${names[$i]}" "${seconds[$i]}" "${states[$i]}"
    total=$((total + seconds[i]))
  done
  printf '%-22s %6s s\n' "all" "$total"
}
trap print_phases EXIT

# How busy the machine is decides most of a run's time, and explains a page
# that missed its wait.
echo "== make test on $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"

# The release tree builds only the programs the desktop and LAN tests start;
# its native tests and benchmarks would only repeat the sanitizer tree's work.
run_phase "install" sub_make deps || exit
run_phase "build (programs)" sub_make -o deps build-programs || exit
run_phase "build (sanitizers)" sub_make -o deps build-asan || exit
run_phase "native tests" sub_make test-native || exit
run_phase "page tests" sub_make test-web || exit
run_phase "desktop tests" sub_make test-desktop || exit
