#!/bin/sh
# Usage: install_packages.sh GROUP...
# Installs the packages of the named groups that this machine lacks. Anywhere but on Debian 12 it
# only lists them.
set -eu

has() { command -v "$1"; }
compiles() { echo "#include <$1>" | { shift && "$@" -E -x c++ -; }; }

# need PACKAGE PROBE...: the package is missing when the probe fails.
missing=
need() {
    package=$1
    shift
    "$@" >/dev/null 2>&1 || missing="$missing $package"
}

group_build() {
    need make has make
    need cmake has cmake
    need ninja-build has ninja
    need g++ has g++
    need xz-utils has xz
    need bzip2 has bzip2
    need gcc-arm-none-eabi has arm-none-eabi-g++
    need libnewlib-arm-none-eabi test -f "$(arm-none-eabi-gcc -print-file-name=libc.a 2>&1)"
    need libstdc++-arm-none-eabi-dev compiles version arm-none-eabi-g++
}

group_run() {
    need qemu-system-arm has qemu-system-arm
    need qemu-efi-arm test -f /usr/share/AAVMF/AAVMF32_CODE.fd
}

group_test() {
    need g++-multilib compiles cerrno g++ -m32
    need googletest test -d /usr/src/googletest/googletest
    need libunicorn-dev compiles unicorn/unicorn.h g++
    need qemu-user has qemu-i386
    need u-boot-qemu test -f /usr/lib/u-boot/qemu_arm/u-boot.bin
    need device-tree-compiler has dtc
    need swtpm has swtpm
    need mtools has mformat
    need sbsigntool has sbsign
    need openssl has openssl
    need clang-format-14 has clang-format-14
}

group_tidy() {
    need clang-tidy-14 has clang-tidy-14
}

for group; do
    "group_$group"
done
[ -n "$missing" ] || exit 0

refuse() {
    echo "error: $1; install these Debian packages or their equivalents:$missing" >&2
    exit 1
}

grep -qsx 'VERSION_CODENAME=bookworm' /etc/os-release || refuse "this is not Debian 12"
sudo=
if [ "$(id -u)" -ne 0 ]; then
    has sudo >/dev/null || refuse "you are not root and there is no sudo"
    sudo=sudo
fi

echo "Installing$missing"
# An unrelated source that is out of reach must not stop the build; the next step fails if it matters.
$sudo apt-get update -qq || true
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -qq --no-install-recommends $missing
