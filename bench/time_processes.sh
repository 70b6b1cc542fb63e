#!/usr/bin/env bash
# Times whole processes side by side and prints medians and ratios:
#
#   start-up: merge_pipeline_tests beside an empty C++ program and a
#             GoogleTest program with three trivial tests;
#   at scale: 10,000 trivial tests through our harness (pretty and terse
#             reports, default threads and --test-threads 1) beside the same
#             tests under GoogleTest, wall time and peak memory.
#
# Every command's output goes to /dev/null. The commands of a group take
# turns, round after round, so a change in the machine's load falls on all of
# them alike; each figure is the median over every round.
#
# Usage: bench/time_processes.sh [--runs N] [--build-dir DIR] [--no-build]
#   --runs N         runs per command for the scale group (default 30); the
#                    start-up group, whose runs take about a millisecond,
#                    makes ten times as many
#   --build-dir DIR  where the bench preset builds (default build/bench)
#   --no-build       time what DIR already holds
#
# Uses hyperfine for wall times when it is installed, else a loop over the
# shell's clock, which adds the shell's own cost of starting a process to
# every figure; /usr/bin/time for peak memory when it is installed.
set -euo pipefail
script="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
cd "$(dirname "$script")/.."

runs=30
build_dir=build/bench
build=1
while (($#)); do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --build-dir) build_dir="$2"; shift 2 ;;
    --no-build) build=0; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$script" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "--runs needs a positive number (was $runs)" >&2
  exit 2
fi

if ((build)); then
  if [[ "$build_dir" == build/bench ]]; then
    cmake --preset bench >/dev/null
  else
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ \
      -DSERVICE_BUILD_TESTS=OFF -DSERVICE_BUILD_BENCHMARKS=ON >/dev/null
  fi
  cmake --build "$build_dir" --target merge_pipeline_tests empty_main gtest_three_trivial \
    harness_at_scale gtest_at_scale >/dev/null
fi

runner="$build_dir/crates/service/tests/merge_pipeline_tests"
empty="$build_dir/bench/empty_main"
gtest_three="$build_dir/bench/gtest_three_trivial"
ours="$build_dir/bench/harness_at_scale"
theirs="$build_dir/bench/gtest_at_scale"
for program in "$runner" "$empty" "$gtest_three" "$ours" "$theirs"; do
  [[ -x "$program" ]] || { echo "missing $program: build it or drop --no-build" >&2; exit 1; }
done

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# The median of the numbers on standard input, one a line.
median() {
  sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "nan"; exit }
    print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# time_group ROUNDS RUNS_PER_ROUND COMMAND... : appends one wall time in
# seconds per run to $scratch/wall.<index of the command>.
time_group() {
  local rounds="$1" per_round="$2"
  shift 2
  local -a commands=("$@")
  local round i
  for ((round = 0; round < rounds; round++)); do
    if command -v hyperfine >/dev/null; then
      # Each round's median stands for the round; -N starts each command
      # directly, without a shell in between.
      if ! hyperfine -N --warmup 2 --runs "$per_round" --style none \
        --export-csv "$scratch/round.csv" "${commands[@]}" >/dev/null 2>"$scratch/hyperfine.err"
      then
        cat "$scratch/hyperfine.err" >&2
        exit 1
      fi
      i=0
      while IFS=, read -r _ _ _ median_seconds _; do
        echo "$median_seconds" >>"$scratch/wall.$i"
        i=$((i + 1))
      done < <(tail -n +2 "$scratch/round.csv")
    else
      local run start end
      for ((run = 0; run < per_round; run++)); do
        for i in "${!commands[@]}"; do
          read -r -a words <<<"${commands[$i]}"
          # The shell's own clock needs no process of its own between the
          # two readings; date does, and is the fallback of older shells.
          if [[ -n "${EPOCHREALTIME:-}" ]]; then
            start=${EPOCHREALTIME/[.,]/}
            "${words[@]}" >/dev/null 2>&1
            end=${EPOCHREALTIME/[.,]/}
          else
            start=$(($(date +%s%N) / 1000))
            "${words[@]}" >/dev/null 2>&1
            end=$(($(date +%s%N) / 1000))
          fi
          awk -v d=$((end - start)) 'BEGIN { printf "%.9f\n", d / 1e6 }' >>"$scratch/wall.$i"
        done
      done
    fi
  done
}

# peak_group RUNS COMMAND... : appends one peak resident set size in KiB per
# run to $scratch/rss.<index of the command>, the commands taking turns.
peak_group() {
  local runs="$1"
  shift
  local -a commands=("$@")
  local run i
  for ((run = 0; run < runs; run++)); do
    for i in "${!commands[@]}"; do
      read -r -a words <<<"${commands[$i]}"
      /usr/bin/time -f %M -o "$scratch/rss.once" "${words[@]}" >/dev/null 2>&1
      tail -n 1 "$scratch/rss.once" >>"$scratch/rss.$i"
    done
  done
}

have_peak() { [[ -x /usr/bin/time ]]; }

# report TITLE GOALS... -- LABELS... : one line per command of the group just
# timed: its median wall time, its ratio to the first command, and (when
# measured) its median peak memory and that ratio; GOALS name each line's
# goal, "-" for none.
report() {
  local title="$1"
  shift
  local -a goals=() labels=()
  while [[ "$1" != -- ]]; do goals+=("$1"); shift; done
  shift
  labels=("$@")
  local base_wall base_rss wall rss i
  base_wall=$(median <"$scratch/wall.0")
  base_rss=nan
  if [[ -f "$scratch/rss.0" ]]; then base_rss=$(median <"$scratch/rss.0"); fi
  echo
  echo "$title"
  printf '  %-44s %10s %8s %12s %8s  %s\n' command "wall ms" ratio "peak KiB" ratio goal
  for i in "${!labels[@]}"; do
    wall=$(median <"$scratch/wall.$i")
    rss=nan
    if [[ -f "$scratch/rss.$i" ]]; then rss=$(median <"$scratch/rss.$i"); fi
    awk -v label="${labels[$i]}" -v w="$wall" -v bw="$base_wall" -v r="$rss" -v br="$base_rss" \
      -v goal="${goals[$i]}" 'BEGIN {
        rss = (r == "nan") ? "-" : sprintf("%d", r)
        rratio = (r == "nan") ? "-" : sprintf("%.2f", r / br)
        printf "  %-44s %10.2f %8.2f %12s %8s  %s\n", label, w * 1000, w / bw, rss, rratio, goal }'
  done
  rm -f "$scratch"/wall.* "$scratch"/rss.*
}

rounds=5
startup_runs=$(((runs * 10 + rounds - 1) / rounds))
scale_runs=$(((runs + rounds - 1) / rounds))
echo "cores (nproc): $(nproc)"
echo "wall-time runs per command: $((startup_runs * rounds)) at start-up and" \
  "$((scale_runs * rounds)) at scale, in $rounds rounds; peak memory: $runs runs"

time_group "$rounds" "$startup_runs" "$empty" "$runner" "$gtest_three"
if have_peak; then peak_group "$runs" "$empty" "$runner" "$gtest_three"; fi
report "Start-up, whole process (ratios to the empty program)" \
  - "wall <= 1.30" "(GoogleTest, for comparison)" -- \
  "empty int main(){}" "merge_pipeline_tests" "GoogleTest, 3 trivial tests"

time_group "$rounds" "$scale_runs" "$theirs" "$ours" "$ours -q" "$ours --test-threads 1" \
  "$ours -q --test-threads 1"
if have_peak; then
  peak_group "$runs" "$theirs" "$ours" "$ours -q" "$ours --test-threads 1" \
    "$ours -q --test-threads 1"
fi
report "10,000 trivial tests, whole process (ratios to GoogleTest)" \
  - "wall <= 0.50 (8+ cores), peak <= 1.00" "wall <= 0.50 (8+ cores), peak <= 1.00" \
  "wall <= 1.00, peak <= 1.00" "wall <= 1.00, peak <= 1.00" -- \
  "GoogleTest, default run" "harness, pretty, default threads" "harness, terse, default threads" \
  "harness, pretty, --test-threads 1" "harness, terse, --test-threads 1"
if ! have_peak; then echo "(no /usr/bin/time: peak memory not measured)"; fi
