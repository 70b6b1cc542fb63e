#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz) and runs each for a fixed number of
# inputs with a fixed seed, capped in time, starting from its seed corpus.
# Fails when a target finds a crash, a sanitizer report, a leak, a hang or a
# failed check.
#
#   fuzz/run.sh            all four targets
#   fuzz/run.sh merge      only the named ones (command_line, debug_form,
#                          merge, repository)
#
# The corpus is copied to a temporary directory first, so what the run learns
# never changes the committed seeds. Logs and any input that failed land in
# build/fuzz/logs and build/fuzz/artifacts; rerun a failed input with
#   build/fuzz/fuzz/NAME_fuzzer build/fuzz/artifacts/NAME-crash-...
set -euo pipefail
cd "$(dirname "$0")/.."

# Inputs per target: 20 to 30 seconds each on one core of a 2-core machine,
# where two run at once. The time cap per target keeps a slower machine
# within its budget; it then runs fewer inputs.
declare -A runs=(
  [command_line]=600000
  [debug_form]=300000
  [merge]=600000
  [repository]=30000
)
max_seconds=40
seed=1

targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(command_line debug_form merge repository)
fi
for target in "${targets[@]}"; do
  if [[ -z "${runs[$target]:-}" ]]; then
    echo "fuzz/run.sh: no fuzz target named '$target'" >&2
    exit 2
  fi
done

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
build=build/fuzz
mkdir -p "$build/logs" "$build/artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

# Runs one target from a copy of its corpus; 1 when it found a fault.
fuzz_one() {
  local target="$1" name="$1_fuzzer"
  local corpus="$work/$target" log="$build/logs/$target.log" start=$SECONDS
  cp -r "fuzz/corpus/$name" "$corpus"
  local options=(-runs="${runs[$target]}" -seed="$seed" -max_total_time="$max_seconds" -timeout=10
                 -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1)
  if [[ -f "fuzz/$name.dict" ]]; then
    options+=(-dict="fuzz/$name.dict")
  fi
  rm -f "$build/artifacts/$target-"*
  if "$build/fuzz/$name" "${options[@]}" "$corpus" >"$log" 2>&1; then
    local done_line
    done_line=$(grep -E '^Done [0-9]+ runs' "$log" | tail -n 1 || true)
    echo "fuzz $target: ok, ${done_line:-no summary} ($((SECONDS - start)) s)"
  else
    echo "fuzz $target: FAILED ($((SECONDS - start)) s); the end of $log:" >&2
    tail -n 60 "$log" >&2
    return 1
  fi
}

# Each target runs on one processor: as many at once as there are.
parallel=$(nproc)
running=0
status=0
for target in "${targets[@]}"; do
  if ((running >= parallel)); then
    wait -n || status=1
    running=$((running - 1))
  fi
  fuzz_one "$target" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
