#!/bin/sh
# Usage: pack.sh BUILD_FOLDER KERNEL OUTPUT KERNEL_BSS_SIZE [LINKER_ARGUMENT...]
# Packs KERNEL into the image OUTPUT and leaves the linked ELF at OUTPUT.elf. On failure both stay
# as they were. Object files among the linker arguments, by absolute path, go ahead of the image's
# own code, and so can replace the character sink.
set -eu

fail() {
    echo "error: $1" >&2
    exit 1
}

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
kernel=$2 output=$3 bss_size=$4
shift 4

[ -n "$kernel" ] || fail "name the kernel with KERNEL=<file>"
[ -n "$output" ] || fail "name the image with OUTPUT=<file>"

# The last step replaces whatever has these names. It would replace a link too, not follow it.
for file in "$output" "$output.elf"; do
    [ ! "$file" -ef "$kernel" ] || fail "writing $file would destroy the kernel $kernel"
    if [ -L "$file" ] || { [ -e "$file" ] && [ ! -f "$file" ]; }; then
        fail "$file exists and is not a regular file"
    fi
done

# Beside the output, so that the last step is a rename.
case $output in /*) ;; *) output=$PWD/$output ;; esac
work=$(mktemp -d "$output.XXXXXX" 2>/dev/null) || fail "cannot write to $(dirname "$output")"
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM

bss_size=$("$build/flatten_kernel" "$kernel" "$bss_size" "$work/kernel")
cd "$work"

# One thread gives one block with no sizes in its header. The literal contexts suit 4-byte
# instructions.
XZ_DEFAULTS='' XZ_OPT='' xz --keep --threads=1 --check=crc32 --arm \
    --lzma2=dict=32MiB,lc=1,lp=2,pb=2 kernel
arm-none-eabi-gcc -c "$here/payload.S" -o payload.o \
    -DKERNEL_SIZE="$(wc -c <kernel)" -DKERNEL_BSS_SIZE="$bss_size"

# No architecture flags: with them the compiler would pick its Thumb libraries. The prefix map keeps
# the name of this folder out of the debugging information.
arm-none-eabi-gcc -nostdlib -flto -flto-partition=one -fdebug-prefix-map="$PWD"=. \
    -T "$build/target/image.ld" -L "$build/target" -o image.elf \
    -Wl,--gc-sections,--emit-relocs,--orphan-handling=error,--fatal-warnings,--no-warn-rwx-segments \
    "$@" payload.o -Wl,--start-group -lheader -lstartup -lunpack -luefi -lfdt -lc -lgcc -Wl,--end-group
"$build/check_link" image.elf
arm-none-eabi-objcopy -O binary image.elf image

chmod -x image
mv image.elf "$output.elf"
mv image "$output"
