/* The demonstration kernel has no writable data but its stack, and runs at any address. */
ENTRY(kernel_start)

SECTIONS {
    .text 0 : { KEEP(*(.start)) *(.text .text.*) *(.rodata .rodata.*) }
    .data : { *(.got* .data .data.* .bss .bss.*) }
    .stack (NOLOAD) : ALIGN(8) { . += 0x4000; stack_top = .; }
    /DISCARD/ : { *(.ARM.exidx*) }
}

ASSERT(SIZEOF(.data) == 0, "Nothing corrects pointers or clears data here: use constants or the stack.")
