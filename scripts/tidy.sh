#!/bin/sh
# Usage: tidy.sh BUILD_FOLDER
# Runs clang-tidy over the C++ outside tests/.
set -eu
build=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."

# tidy COMPILER_FLAG FOLDER...
tidy() {
    flag=$1
    shift
    find "$@" -name '*.cpp' -print0 | xargs -0 -n 1 -P "$(nproc)" clang-tidy-14 --quiet -p "$build" \
        --extra-arg="$flag" --extra-arg=-Qunused-arguments --extra-arg=-fno-caret-diagnostics
}

tidy -m32 demo startup uefi
tidy -m64 image
