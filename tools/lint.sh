#!/usr/bin/env bash
# Static checks: clang-format over every C++ file of the repository, and
# clang-tidy-19 over every translation unit of a clang build (configured and
# built here when missing). Exits non-zero on the first finding.
#
#   tools/lint.sh [BUILD_DIR]      default: build/clang
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/clang}
jobs=$(nproc)

git ls-files -z '*.cpp' '*.hpp' | xargs -0 clang-format-19 --dry-run -Werror

if [ ! -f "$build/compile_commands.json" ]; then
  cmake --preset clang -B "$build" >/dev/null
fi
# Generated and test-only sources need the build's headers and fixtures.
cmake --build "$build" >/dev/null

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
