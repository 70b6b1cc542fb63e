#!/usr/bin/env bash
# Static checks: clang-format over every C++ file of the repository, one
# include style for the libraries' public headers (tools/include_style.sh), and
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
# One include style for the libraries' public headers, everywhere.
if ! tools/include_style.sh --check >/dev/null; then
  echo "public headers included in quotes; run tools/include_style.sh:" >&2
  tools/include_style.sh --check >&2 || true
  exit 1
fi

# Only the compile commands are needed: nothing is generated at build time.
cmake --preset clang -B "$build" -DSERVICE_BUILD_BENCHMARKS=ON -DSERVICE_BUILD_FUZZERS=ON \
  >/dev/null

# One compile command per file: a file built into several targets (the
# fixtures, the harness's entry) says the same thing each time, and clang-tidy
# would otherwise analyse it once for every one.
once="$build/once"
mkdir -p "$once"
#
# Not ours, so not checked: GoogleTest's samples, built from the system's
# copy to compare the GoogleTest-compatible front end with GoogleTest, and
# the reference builds of our own comparison suites against GoogleTest.
python3 -c 'import json, os, sys
commands, seen = [], set()
root = os.getcwd() + os.sep
for entry in json.load(open(sys.argv[1])):
    if not entry["file"].startswith(root) or "gtest_reference_" in entry["command"]:
        continue
    if entry["file"] not in seen:
        seen.add(entry["file"])
        commands.append(entry)
json.dump(commands, open(sys.argv[2], "w"))
for entry in sorted(commands, key=lambda e: e["file"]):
    print(entry["file"])' "$build/compile_commands.json" "$once/compile_commands.json" >"$once/units"

# One pass over every unit, so no processor idles between two lists. Test
# code asserts with GoogleTest macros, which the optional-access check cannot
# see through: an ASSERT_TRUE(x.has_value()) guards what follows.
xargs -r -P "$jobs" -n 1 sh -c '
  case "$1" in
    *_test.cpp | */tests/*) exec clang-tidy-19 -p "$0" --quiet --checks=-bugprone-unchecked-optional-access "$1" ;;
    *) exec clang-tidy-19 -p "$0" --quiet "$1" ;;
  esac' "$once" <"$once/units"
