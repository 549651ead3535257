// All that depends on the kernel. pack.sh assembles this file beside kernel.xz, with KERNEL_SIZE
// and KERNEL_BSS_SIZE defined.

        .global payload_start, payload_end, decompressed_size_word
        .global kernel_bss_size, kernel_memory_size

        .equ    kernel_bss_size, KERNEL_BSS_SIZE

        .section .rodata.kernel_memory_size, "a"
        .balign 4
kernel_memory_size:
        .word   KERNEL_SIZE + KERNEL_BSS_SIZE

        .section .payload, "a"
        .balign 4
payload_start:
        .incbin "kernel.xz"
decompressed_size_word:
        .word   KERNEL_SIZE
payload_end:
