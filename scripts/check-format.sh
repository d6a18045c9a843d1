#!/usr/bin/env bash
# Checks that every C++ file of the project is formatted as .clang-format says.
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 1
files=$(git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp' 2>/dev/null)
[ -z "$files" ] && exit 0
clang-format --dry-run --Werror $files
