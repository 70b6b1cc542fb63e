#!/usr/bin/env bash
# One style for the project's own headers, as .clang-format sorts them: a
# library's public headers (<harness/...>, <service/...>) in angle brackets
# wherever they are included, the library's own sources and tests too; a
# component's private headers in quotes, by path from its sources' root.
# Rewrites the quoted includes of public headers, then formats what changed.
#
#     tools/include_style.sh [PATH...]    default: crates tests bench
#     tools/include_style.sh --check ...  only lists what it would change
set -euo pipefail
cd "$(dirname "$0")/.."
check=false
if [ "${1:-}" = --check ]; then
    check=true
    shift
fi
paths=("$@")
if [ ${#paths[@]} -eq 0 ]; then
    paths=(crates tests bench)
fi
pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*"(harness|service)/'
files=$(grep -rlE "$pattern" "${paths[@]}" --include='*.cpp' --include='*.hpp' || true)
[ -n "$files" ] || exit 0
if $check; then
    printf '%s\n' $files
    exit 1
fi
# shellcheck disable=SC2086
sed -i -E 's@^([[:space:]]*#[[:space:]]*include[[:space:]]*)"((harness|service)/[^"]+)"@\1<\2>@' $files
format=$(command -v clang-format-19 || command -v clang-format)
# shellcheck disable=SC2086
"$format" -i $files
