// The fixed sizes of the image and of the memory around the kernel. They are macros because the
// assembler and the linker script use them too.
#pragma once

#define PE_SECTION_ALIGNMENT 0x1000
#define PE_FILE_ALIGNMENT 0x200

#define STARTUP_STACK_SIZE 0x1000
#define STARTUP_HEAP_SIZE 0x10000

// From the start of RAM (under UEFI, from the 2 MiB-aligned kernel base) to the kernel address.
#define kernel_offset 0x8000

// The MMU section table lies directly below the kernel address.
#define SECTION_TABLE_SIZE 0x4000

// The area that the loader stub reserves, from the kernel base, and what is left of it for the
// kernel and its zero-filled memory.
#define KERNEL_AREA_OFFSET 0x3000
#define KERNEL_AREA_SIZE 0x2000000
#define KERNEL_AREA_CAPACITY (KERNEL_AREA_OFFSET + KERNEL_AREA_SIZE - kernel_offset)
