#!/usr/bin/env bash
# Compile cost of tests as teams write them, through our harness and through
# GoogleTest side by side: 1,000 generated tests, once as plain tests with a
# check each, and once as 100 fixtures with a test over 10 parameters each.
# The GoogleTest sources are compiled a second time, unchanged, against the
# GoogleTest-compatible front end. Each source is compiled to an object file
# with the same compiler and flags, the six compilations taking turns, run
# after run; printed are the median times and, per form, the median of the
# ratios of each turn with their quartiles.
#
# Usage: bench/harness/compile_cost.sh [--runs N] [--cxx COMPILER] [--flags "FLAGS"]
#   --runs N        turns (default 5)
#   --cxx COMPILER  the compiler (default g++)
#   --flags FLAGS   its flags (default "-std=c++23 -O2")
set -euo pipefail
script="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
cd "$(dirname "$script")/../.."

runs=5
cxx=g++
flags="-std=c++23 -O2"
while (($#)); do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --cxx) cxx="$2"; shift 2 ;;
    --flags) flags="$2"; shift 2 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$script" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The four sources.
{
  echo '#include <harness/harness.hpp>'
  for i in $(seq 0 999); do
    echo "HARNESS_TEST(test_$i) { HARNESS_CHECK_EQ($i + 1, $((i + 1))); }"
  done
} >"$work/harness_plain.cpp"
{
  echo '#include <gtest/gtest.h>'
  for i in $(seq 0 999); do
    echo "TEST(Plain, test_$i) { EXPECT_EQ($i + 1, $((i + 1))); }"
  done
} >"$work/gtest_plain.cpp"
{
  echo '#include <harness/fixture.hpp>'
  echo '#include <harness/parameterised.hpp>'
  for i in $(seq 0 99); do
    echo "struct Fixture_$i : harness::Fixture { int base = $i; };"
    echo "HARNESS_FIXTURE_TEST_P(Fixture_$i, adds, harness::range(0, 10)) { HARNESS_CHECK_GE(base + param, $i); }"
  done
} >"$work/harness_fixtures.cpp"
{
  echo '#include <gtest/gtest.h>'
  for i in $(seq 0 99); do
    echo "class Fixture_$i : public ::testing::TestWithParam<int> { protected: int base = $i; };"
    echo "TEST_P(Fixture_$i, adds) { EXPECT_GE(base + GetParam(), $i); }"
    echo "INSTANTIATE_TEST_SUITE_P(Values, Fixture_$i, ::testing::Range(0, 10));"
  done
} >"$work/gtest_fixtures.cpp"

# The front end's forms compile the GoogleTest sources as they are.
cp "$work/gtest_plain.cpp" "$work/compat_plain.cpp"
cp "$work/gtest_fixtures.cpp" "$work/compat_fixtures.cpp"

forms=(harness_plain gtest_plain harness_fixtures gtest_fixtures compat_plain compat_fixtures)
declare -A times
for ((run = 0; run < runs; run++)); do
  for form in "${forms[@]}"; do
    include="-Icrates/harness/include"
    if [[ $form == compat_* ]]; then
      include="-Icrates/gtest_compat/include $include"
    fi
    start=$(date +%s%N)
    # shellcheck disable=SC2086
    "$cxx" $flags $include -c "$work/$form.cpp" -o "$work/$form.o"
    end=$(date +%s%N)
    times[$form]+="$(((end - start) / 1000000)) "
  done
done

python3 - "$runs" "${times[harness_plain]}" "${times[gtest_plain]}" \
  "${times[harness_fixtures]}" "${times[gtest_fixtures]}" \
  "${times[compat_plain]}" "${times[compat_fixtures]}" <<'PY'
import statistics, sys
runs = int(sys.argv[1])
hp, gp, hf, gf, cp, cf = ([int(x) for x in a.split()] for a in sys.argv[2:8])
def quartiles(values):
    values = sorted(values)
    if len(values) < 2:
        return values[0], values[0]
    q = statistics.quantiles(values, n=4)
    return q[0], q[2]
for label, ours, theirs, who, goal in (
        ("1,000 plain tests", hp, gp, "harness", 0.5),
        ("100 fixtures x 10 parameters", hf, gf, "harness", 0.5),
        ("1,000 plain tests, GoogleTest's source", cp, gp, "front end", 0.6),
        ("100 fixtures x 10 parameters, GoogleTest's source", cf, gf, "front end", 0.6)):
    ratios = [a / b for a, b in zip(ours, theirs)]
    low, high = quartiles(ratios)
    print(f"{label}: {who} {statistics.median(ours)} ms, GoogleTest "
          f"{statistics.median(theirs)} ms, ratio {statistics.median(ratios):.2f}x "
          f"[{low:.2f}-{high:.2f}] (goal <= {goal}x, {runs} turns)")
PY
