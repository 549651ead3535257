#!/bin/sh
# Usage: run.sh BUILD_FOLDER
# Packs the demonstration kernel and boots that one file both ways under QEMU.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
cd "$1"
"$here/../image/pack.sh" . target/demo_kernel.elf demo.img 0

# boot COMMAND_LINE QEMU_OPTION...
# The firmware's own chatter goes to a log, and what the loader stub said is picked out of it.
boot() {
    status=0
    timeout --foreground 60 qemu-system-arm -M virt,highmem=off -cpu cortex-a15 -m 256 -nic none \
        -display none -serial file:demo_console.log -chardev file,id=kernel,path=demo_kernel.log \
        -semihosting-config enable=on,chardev=kernel -kernel demo.img -append "$@" </dev/null ||
        status=$?
    grep -ao 'EFI stub: [[:print:]]*' demo_console.log || true
    cat demo_kernel.log
    [ "$status" -eq 0 ] || echo "error: the kernel did not finish; see $PWD/demo_console.log" >&2
    return "$status"
}

echo "== From a boot loader"
boot "hello from a boot loader"

echo
echo "== From UEFI firmware"
boot "hello from UEFI" -device virtio-rng-pci \
    -drive if=pflash,format=raw,readonly=on,file=/usr/share/AAVMF/AAVMF32_CODE.fd \
    -drive if=pflash,format=raw,snapshot=on,file=/usr/share/AAVMF/AAVMF32_VARS.fd
