#!/usr/bin/env bash
# Times whole processes side by side and prints, group by group, medians,
# ratios with their spread, and each ratio's goal:
#
#   start-up:   merge_pipeline_tests beside the floor of its design (a
#               program that forks once, starts one thread in the child and
#               waits), an empty C++ program and a GoogleTest program with
#               three trivial tests, all linked the same way;
#   one alone:  one of 2,000 registered tests selected with --exact, as
#               CTest runs each discovered test, beside an empty program and
#               the same tests under GoogleTest, all linked the same way;
#   at scale:   10,000 trivial tests through our harness (pretty and terse
#               reports, default threads and --test-threads 1) beside the same
#               tests under GoogleTest: wall time and peak memory;
#   one thread: 1,000 and 100,000 trivial tests, --test-threads 1, beside
#               GoogleTest;
#   filters:    100,000 tests run with 1,000 filters that select them all,
#               beside no filter;
#   chatty:     1,000 passing tests each writing 1 MB in lines of 100 bytes,
#               with --no-capture and captured (written with std::cout << and
#               with std::cout.write), default threads beside one thread; and
#               the same writes on threads without any harness, the standard
#               library's floor;
#   memory:     peak memory of 3,000 such tests, captured and not shown,
#               default threads beside one thread.
#
# Every command's output goes to /dev/null. The commands of a group take
# turns, run after run (bench/harness/process_timer.cpp), so a change in the
# machine's load falls on all of them alike. A ratio is the median of the
# ratios of the runs of one turn; [a-b] are the quartiles of those ratios.
#
# Usage: bench/harness/time_processes.sh [--runs N] [--build-dir DIR]
#                                        [--no-build] [--cpus LIST [--busy CPU]]
#   --runs N         turns for the at-scale group (default 30); start-up makes
#                    ten times as many, the slow groups fewer
#   --build-dir DIR  where the bench preset builds (default build/bench)
#   --no-build       time what DIR already holds
#   --cpus LIST      run everything on these processors only (taskset -c
#                    LIST): "0" for one core, "0,1" for two
#   --busy CPU       meanwhile keep processor CPU busy with a spinning
#                    process: one of two cores taken by another program
#   --only REGEX     time only the groups whose title matches REGEX (grep -E)
#   --awake          keep the processors out of their idle states meanwhile
#                    (a latency request of 0 through /dev/cpu_dma_latency):
#                    on a virtual machine whose idle processors halt, each
#                    wake-up of a thread on another processor otherwise costs
#                    up to milliseconds, which swamps a start-up measurement
set -euo pipefail
script="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
cd "$(dirname "$script")/../.."

runs=30
build_dir=build/bench
build=1
cpus=""
busy=""
only=""
awake=0
args=("$@")
while (($#)); do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --build-dir) build_dir="$2"; shift 2 ;;
    --no-build) build=0; shift ;;
    --cpus) cpus="$2"; shift 2 ;;
    --busy) busy="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    --awake) awake=1; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$script" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "--runs needs a positive number (was $runs)" >&2
  exit 2
fi
if [[ -n "$busy" && -z "$cpus" ]]; then
  echo "--busy needs --cpus" >&2
  exit 2
fi

if ((build)); then
  if [[ "$build_dir" == build/bench ]]; then
    cmake --preset bench >/dev/null
  else
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ \
      -DSERVICE_BUILD_TESTS=OFF -DSERVICE_BUILD_BENCHMARKS=ON -DSERVICE_STATIC_LINK=ON >/dev/null
  fi
  cmake --build "$build_dir" --target merge_pipeline_tests empty_main fork_floor gtest_three_trivial \
    harness_at_scale gtest_at_scale harness_chatty stream_floor process_timer harness_registered \
    gtest_registered shard_launcher front_end_style gtest_style front_end_style_work \
    gtest_style_work front_end_deaths gtest_deaths >/dev/null
fi

# Pinned: the rest of the script, and all it starts, runs on those
# processors only.
if [[ -n "$cpus" && -z "${TIME_PROCESSES_PINNED:-}" ]]; then
  if [[ -n "$busy" ]]; then
    taskset -c "$busy" bash -c 'while :; do :; done' &
    spinner=$!
    trap 'kill "$spinner" 2>/dev/null || true' EXIT
  fi
  TIME_PROCESSES_PINNED=1 taskset -c "$cpus" "$script" "${args[@]}" --no-build
  exit $?
fi

# Held by a process of its own: the request lasts while its descriptor is
# open, and the timed programs inherit nothing of it.
if ((awake)); then
  [[ -w /dev/cpu_dma_latency ]] || { echo "--awake needs a writable /dev/cpu_dma_latency" >&2; exit 1; }
  (exec 3>/dev/cpu_dma_latency && printf '\0\0\0\0' >&3 && exec sleep infinity) &
  holder=$!
  trap 'kill "$holder" 2>/dev/null || true' EXIT
fi

runner="$build_dir/crates/service/tests/merge_pipeline_tests"
empty="$build_dir/bench/harness/empty_main"
fork_floor="$build_dir/bench/harness/fork_floor"
gtest_three="$build_dir/bench/harness/gtest_three_trivial"
ours="$build_dir/bench/harness/harness_at_scale"
theirs="$build_dir/bench/harness/gtest_at_scale"
chatty="$build_dir/bench/harness/harness_chatty"
floor="$build_dir/bench/harness/stream_floor"
timer="$build_dir/bench/harness/process_timer"
registered="$build_dir/bench/harness/harness_registered"
gtest_registered="$build_dir/bench/harness/gtest_registered"
for program in "$runner" "$empty" "$fork_floor" "$gtest_three" "$ours" "$theirs" "$chatty" "$floor" \
  "$timer" "$registered" "$gtest_registered"; do
  [[ -x "$program" ]] || { echo "missing $program: build it or drop --no-build" >&2; exit 1; }
done

# group TITLE TURNS then lines "LABEL<TAB>GOAL<TAB>COMMAND" on standard input:
# one line per command, the first the base of the ratios. GOAL says which
# ratio has a goal: "wall <= X", "cpu <= X", "peak <= X", or "-".
group() {
  local title="$1" turns="$2"
  local -a labels=() goals=()
  local commands="" label goal command
  if [[ -n "$only" ]] && ! grep -qE -- "$only" <<<"$title"; then
    cat >/dev/null
    return
  fi
  while IFS=$'\t' read -r label goal command; do
    labels+=("$label")
    goals+=("$goal")
    commands+="$label"$'\t'"$command"$'\n'
  done
  echo
  echo "$title ($turns turns)"
  printf '  %-44s %9s %18s %9s %6s %9s %6s  %s\n' command "wall ms" "ratio [quartiles]" \
    "cpu ms" ratio "peak KiB" ratio goal
  local i=0
  while IFS=$'\t' read -r label wall ratio low high cpu cpu_ratio peak peak_ratio; do
    printf '  %-44s %9.2f %6.2f [%4.2f-%4.2f] %9.1f %6.2f %9d %6.2f  %s\n' "$label" "$wall" \
      "$ratio" "$low" "$high" "$cpu" "$cpu_ratio" "$peak" "$peak_ratio" "${goals[$i]}"
    i=$((i + 1))
  done < <(printf '%s' "$commands" | "$timer" "$turns")
}

at_least() { echo $(($1 > $2 ? $1 : $2)); }
slow_turns=$(at_least 3 $((runs / 5)))
slower_turns=$(at_least 3 $((runs / 10)))
filters=$(printf 'test_0%03d ' $(seq 0 999))
one_mb="CHATTY_TESTS=1000 CHATTY_BYTES=1000000"

echo "processors: $(nproc)${cpus:+ (pinned to $cpus)}${busy:+, processor $busy kept busy}$( ((awake)) && echo ", kept out of idle states")"

group "Start-up, whole process, all static (ratios to the design's floor)" $((runs * 10)) <<EOF
fork once, one thread, wait	-	$fork_floor
empty int main(){}	(for comparison)	$empty
merge_pipeline_tests	wall <= 1.10	$runner
GoogleTest, 3 trivial tests	(for comparison)	$gtest_three
EOF

group "One test of 2,000 run alone, as CTest runs each (ratios to an empty program)" \
  $((runs * 10)) <<EOF
empty int main(){}	-	$empty
fork once, one thread, wait	(the floor)	$fork_floor
harness, --exact	wall <= 2.00	$registered --exact suite_20::test_1000
GoogleTest, --gtest_filter	(for comparison)	$gtest_registered --gtest_filter=suite_20.test_1000
EOF

group "10,000 trivial tests (ratios to GoogleTest)" "$runs" <<EOF
GoogleTest, default run	-	$theirs
harness, pretty, default threads	wall <= 0.30 (8+ cores; 0.50 on two), peak <= 1.00	$ours
harness, terse, default threads	wall <= 0.30 (8+ cores; 0.50 on two), peak <= 1.00	$ours -q
harness, pretty, --test-threads 1	wall <= 0.50, peak <= 1.00	$ours --test-threads 1
harness, terse, --test-threads 1	wall <= 0.50, peak <= 1.00	$ours -q --test-threads 1
EOF

group "1,000 trivial tests, one thread (ratios to GoogleTest)" $((runs * 3)) <<EOF
GoogleTest, default run	-	SCALE_TESTS=1000 $theirs
harness, --test-threads 1	wall <= 0.50	SCALE_TESTS=1000 $ours --test-threads 1
EOF

group "100,000 trivial tests, one thread (ratios to GoogleTest)" "$slow_turns" <<EOF
GoogleTest, default run	-	SCALE_TESTS=100000 $theirs
harness, --test-threads 1	wall <= 0.50	SCALE_TESTS=100000 $ours --test-threads 1
EOF

group "100,000 trivial tests, default threads (ratios to no filter)" $((runs / 2)) <<EOF
no filter	-	SCALE_TESTS=100000 $ours
1,000 filters selecting all	wall <= 1.30	SCALE_TESTS=100000 $ours $filters
EOF

group "1,000 tests writing 1 MB each, --no-capture (ratios to one thread)" "$slow_turns" <<EOF
--test-threads 1	-	$one_mb $chatty --no-capture --test-threads 1
default threads	wall <= 1.00	$one_mb $chatty --no-capture
EOF

group "1,000 tests writing 1 MB each, captured, std::cout << (ratios to one thread)" \
  "$slow_turns" <<EOF
--test-threads 1	-	$one_mb $chatty --test-threads 1
default threads	cpu <= 1.50	$one_mb $chatty
EOF

group "The same writes with no harness, $(nproc) threads (ratios to one thread)" "$slow_turns" <<EOF
one thread	-	$floor 1
$(nproc) threads	(the floor)	$floor $(nproc)
EOF

group "1,000 tests writing 1 MB each, captured, std::cout.write (ratios to one thread)" \
  "$slow_turns" <<EOF
--test-threads 1	-	CHATTY_WRITE=write $one_mb $chatty --test-threads 1
default threads	cpu <= 1.50	CHATTY_WRITE=write $one_mb $chatty
EOF

group "3,000 passing tests writing 1 MB each, captured (ratios to one thread)" \
  "$slower_turns" <<EOF
--test-threads 1	-	CHATTY_TESTS=3000 $chatty --test-threads 1
default threads	peak <= 2.00	CHATTY_TESTS=3000 $chatty
EOF

# ---- The pool and capture: C stdio on many threads, tests that wait. ----
#
#   printf:     200 passing tests each writing 1 MB in lines of 100 bytes with
#               printf, and the same with std::cout <<, captured, default
#               threads beside one thread;
#   waiting:    200 tests that each sleep 5 ms, default threads beside
#               GoogleTest split into one shard process per processor, all
#               started at once (bench/harness/shard_launcher.cpp);
#   computing:  2,000 tests that each compute for 50 us, the same way.
shards="$build_dir/bench/harness/shard_launcher"
[[ -x "$shards" ]] || { echo "missing $shards: build it or drop --no-build" >&2; exit 1; }
chatty_200="CHATTY_TESTS=200 CHATTY_BYTES=1000000"
sleepers="SCALE_TESTS=200 SCALE_SLEEP_US=5000"
workers="SCALE_TESTS=2000 SCALE_WORK_US=50"

group "200 tests writing 1 MB each, captured, printf (ratios to one thread)" "$slow_turns" <<EOF2
--test-threads 1	-	CHATTY_WRITE=printf $chatty_200 $chatty --test-threads 1
default threads	cpu <= 1.50, wall <= 1.00	CHATTY_WRITE=printf $chatty_200 $chatty
EOF2

group "200 tests writing 1 MB each, captured, std::cout << (ratios to one thread)" \
  "$slow_turns" <<EOF2
--test-threads 1	-	$chatty_200 $chatty --test-threads 1
default threads	cpu <= the floor's	$chatty_200 $chatty
EOF2

group "200 tests that each sleep 5 ms (ratios to GoogleTest in $(nproc) shard processes)" \
  "$runs" <<EOF2
GoogleTest, $(nproc) shards at once	-	$sleepers $shards nproc $theirs
harness, default threads	wall <= 0.30	$sleepers $ours
harness, --test-threads $(nproc)	(for comparison)	$sleepers $ours --test-threads $(nproc)
EOF2

group "2,000 tests that each compute for 50 us (ratios to GoogleTest in $(nproc) shard processes)" \
  "$runs" <<EOF2
GoogleTest, $(nproc) shards at once	-	$workers $shards nproc $theirs
harness, default threads	wall <= 0.50	$workers $ours
EOF2

# ---- The GoogleTest-compatible front end. ----
#
#   front end:  2,000 GoogleTest-style tests in 200 suites (fixtures with
#               SetUp, parameterised fixtures over 10 values), one source
#               built through the front end and through GoogleTest, beside
#               GoogleTest run serially and split into shard processes;
#   computing:  the same tests, each first computing for 200 us, the same way;
#   deaths:     200 death tests (a terminate handler of the test's own writes
#               to standard error and aborts), one thread and default
#               threads, beside GoogleTest serial.
front_end="$build_dir/bench/harness/front_end_style"
gtest_style="$build_dir/bench/harness/gtest_style"
front_end_work="$build_dir/bench/harness/front_end_style_work"
gtest_style_work="$build_dir/bench/harness/gtest_style_work"
front_end_deaths="$build_dir/bench/harness/front_end_deaths"
gtest_deaths="$build_dir/bench/harness/gtest_deaths"
computing="SCALE_WORK_US=200"
for program in "$front_end" "$gtest_style" "$front_end_work" "$gtest_style_work" \
  "$front_end_deaths" "$gtest_deaths"; do
  [[ -x "$program" ]] || { echo "missing $program: build it or drop --no-build" >&2; exit 1; }
done

group "2,000 GoogleTest-style tests through the front end (ratios to GoogleTest serial)" "$runs" <<EOF2
GoogleTest, serial	-	$gtest_style
front end, default threads	wall <= 0.20	$front_end
EOF2

group "The same (ratios to GoogleTest in $(nproc) shard processes)" "$runs" <<EOF2
GoogleTest, $(nproc) shards at once	-	$shards nproc $gtest_style
front end, default threads	wall <= 0.70	$front_end
EOF2

group "2,000 GoogleTest-style tests that each compute for 200 us (ratios to GoogleTest serial)" \
  "$slower_turns" <<EOF2
GoogleTest, serial	-	$computing $gtest_style_work
GoogleTest, $(nproc) shards at once	(for comparison)	$computing $shards nproc $gtest_style_work
front end, default threads	(for comparison)	$computing $front_end_work
EOF2

group "200 death tests through the front end (ratios to GoogleTest serial)" "$runs" <<EOF2
GoogleTest, serial	-	$gtest_deaths
front end, one thread	wall <= 1.50	$front_end_deaths --test-threads 1
front end, default threads	(for comparison)	$front_end_deaths
EOF2
