#!/usr/bin/env bash
# Static checks: clang-format over every C++ file of the repository, and
# clang-tidy-19 over every translation unit of the build, benchmarks and fuzz
# targets included, as a clang configuration compiles them. Exits non-zero
# when either finds anything.
#
#   tools/lint.sh [BUILD_DIR]      default: build/lint (configured, not built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/lint}
jobs=$(nproc)

git ls-files -z '*.cpp' '*.hpp' | xargs -0 clang-format-19 --dry-run -Werror

# Only the compile commands are needed: nothing is generated at build time.
cmake --preset clang -B "$build" -DSERVICE_BUILD_BENCHMARKS=ON -DSERVICE_BUILD_FUZZERS=ON \
  >/dev/null

units=$(python3 -c 'import json, sys
for unit in sorted({e["file"] for e in json.load(open(sys.argv[1]))}):
    print(unit)' "$build/compile_commands.json")

# Test code asserts with GoogleTest macros, which the optional-access check
# cannot see through: an ASSERT_TRUE(x.has_value()) guards what follows.
tests=$(printf '%s\n' "$units" | grep -E '(_test\.cpp|/tests/)' || true)
code=$(printf '%s\n' "$units" | grep -vE '(_test\.cpp|/tests/)' || true)

status=0
printf '%s\n' "$code" | xargs -r -P "$jobs" -n 1 clang-tidy-19 -p "$build" --quiet || status=1
printf '%s\n' "$tests" | xargs -r -P "$jobs" -n 1 clang-tidy-19 -p "$build" --quiet \
  --checks=-bugprone-unchecked-optional-access || status=1
exit $status
