#!/usr/bin/env bash
# The longest functions of the harness's sources (tests left out), by lines
# from signature to closing brace, as Universal Ctags finds them.
#     tools/longest_functions.sh [COUNT]     COUNT: how many, default 5
set -euo pipefail
cd "$(dirname "$0")/.."
find crates/harness/src crates/harness/include -name '*.[ch]pp' ! -name '*_test.cpp' -print0 |
    xargs -0 ctags --c++-kinds=fp --fields=+neK --extras=-F -o - |
    awk -F'\t' '{
        line = ""; end = ""; scope = "";
        for (i = 4; i <= NF; ++i) {
            if ($i ~ /^line:/) line = substr($i, 6);
            else if ($i ~ /^end:/) end = substr($i, 5);
            else if ($i ~ /^(class|struct):/) { scope = $i; sub(/^[a-z]+:/, "", scope); sub(/.*::/, "", scope); sub(/__anon.*/, "", scope) }
        }
        if (end != "") printf "%d\t%s%s%s\t%s:%s\n", end - line + 1, scope, (scope != "" ? "::" : ""), $1, $2, line
    }' | sort -rn -k1,1 | head -n "${1:-5}"
