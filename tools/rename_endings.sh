#!/usr/bin/env bash
# Renames the harness's names for how a test ended, each after the moment it
# stands for; run it again over code written with the old names.
#
#   TestOutcome   what a test function returns (public, unchanged)
#   TestEnding    how the test function ended on its thread (unchanged)
#   Status        -> Verdict       passed, failed or ignored
#   judge         -> verdict_on    the verdict an expectation gives a failure
#   conclude      -> give_verdict  the verdict written into the result
#   TestResult    what every listener reads of one test (unchanged)
#   Finished      -> SectionEntry  a test as a closing section shows it
#   RunRecord     -> RunSummary    what the whole run came to
#
#     tools/rename_endings.sh [PATH...]   default: the harness and ARCHITECTURE.md
set -euo pipefail
cd "$(dirname "$0")/.."
paths=("$@")
if [ ${#paths[@]} -eq 0 ]; then
    paths=(crates/harness ARCHITECTURE.md)
fi
files=$(grep -rlE '\b(Status|judge|conclude|Finished|RunRecord)\b' "${paths[@]}" \
    --include='*.cpp' --include='*.hpp' --include='*.md' || true)
[ -n "$files" ] || exit 0
# shellcheck disable=SC2086
sed -i \
    -e 's/\bStatus\b/Verdict/g' \
    -e 's/\bjudge\b/verdict_on/g' \
    -e 's/\bconclude\b/give_verdict/g' \
    -e 's/\bFinished\([>&]\)/SectionEntry\1/g' \
    -e 's/\bstruct Finished\b/struct SectionEntry/g' \
    -e 's/\bRunRecord\b/RunSummary/g' \
    $files
# Longer names move line breaks: the sources it changed, formatted again.
format=$(command -v clang-format-19 || command -v clang-format)
# shellcheck disable=SC2086
printf '%s\n' $files | grep -E '\.(cpp|hpp)$' | xargs -r "$format" -i
