#!/bin/sh
# Usage: format.sh CLANG_FORMAT_OPTION...
# Runs clang-format over the project's C++.
set -eu
cd "$(dirname "$0")/.."
find demo image include startup tests uefi \( -name '*.cpp' -o -name '*.h' \) \
    -exec clang-format-14 "$@" {} +
