/*
 * The layout of the image. It is linked at 0, so addresses, file offsets and the PE format's
 * relative addresses are the same numbers. tools/check_link.cpp relies on the section names.
 */
#include "image_layout.h"

#define NOP_FILL 0x00f020e3 /* the nop instruction, in the order of its bytes */
#define UNPACK *libunpack.a:*

OUTPUT_FORMAT("elf32-littlearm")
ENTRY(image_start)

SECTIONS {
    .header 0 : { KEEP(*(.header)) }

    .startup : {
        pe_text_start = .;
        *(.startup.boot_entry)
        *(.startup.cpu_caches)
        cpu_routines_end = .;
        KEEP(*(.startup.kernel_entry))
    } = NOP_FILL

    /* The only code that may go through the address table or use the zero-filled data. */
    .unpack : { UNPACK(.text .text.*) } = NOP_FILL

    .text : { *(.text .text.*) } = NOP_FILL
    .loader_table : { KEEP(*(.loader_table)) }
    .rodata : { *(.rodata .rodata.*) }
    .payload : { *(.payload) }

    .got ALIGN(PE_SECTION_ALIGNMENT) : {
        pe_data_start = .;
        global_offset_table = .;
        *(.got)
        global_offset_table_end = .;
    }

    /* Pointers in constant data would land in .data, by their name, if this came after it. */
    .constant_pointers : { *(.data.rel.ro .data.rel.ro.*) }

    /* The loader stub runs before the zero fill, so its zeros are stored in the file. */
    .data : {
        *(.data .data.*)
        EXCLUDE_FILE(UNPACK) *(.bss .bss.*)
        *(.got.plt) /* three words that the linker reserves and nothing uses */
        . = ALIGN(PE_FILE_ALIGNMENT);
        image_file_end = .;
    }

    .bss (NOLOAD) : {
        zero_filled_start = .;
        UNPACK(.bss .bss.*)
        . = ALIGN(8);
        zero_filled_end = .;
    }

    .stack_and_heap (NOLOAD) : {
        startup_stack = .;
        . += STARTUP_STACK_SIZE;
        startup_stack_top = .;
        startup_heap = .;
        . += STARTUP_HEAP_SIZE;
        image_memory_end = .;
    }

    .constructors : { KEEP(*(.preinit_array .init_array* .fini_array* .ctors* .dtors*)) }
    .linker_made : { *(.glue_7 .glue_7t .vfp11_veneer .v4_bx .plt .iplt .igot.plt .rel.iplt .rel.got .rel.dyn) }

    .ARM.attributes 0 : { *(.ARM.attributes) }
    .debug_abbrev 0 : { *(.debug_abbrev) }
    .debug_aranges 0 : { *(.debug_aranges) }
    .debug_frame 0 : { *(.debug_frame) }
    .debug_info 0 : { *(.debug_info) }
    .debug_line 0 : { *(.debug_line) }
    .debug_line_str 0 : { *(.debug_line_str) }
    .debug_loclists 0 : { *(.debug_loclists) }
    .debug_rnglists 0 : { *(.debug_rnglists) }
    .debug_str 0 : { *(.debug_str) }

    /* pack.sh makes any other section an error. */
    /DISCARD/ : { *(.ARM.exidx* .ARM.extab* .comment .note.GNU-stack) }
}

/* The firmware allocates pe_image_size bytes, and the heap has to be among them. */
pe_image_size = ALIGN(ABSOLUTE(image_memory_end), PE_SECTION_ALIGNMENT);
pe_text_size = ABSOLUTE(pe_data_start) - ABSOLUTE(pe_text_start);
pe_data_file_size = ABSOLUTE(image_file_end) - ABSOLUTE(pe_data_start);
pe_data_memory_size = pe_image_size - ABSOLUTE(pe_data_start);

/*
 * The code up to cpu_routines_end still runs in the old place once the image has been copied. The
 * margin is its length plus 256, rounded down to 256. For some lengths that falls short when the
 * kernel only just reaches startup_after_relocation and the copy's address loses 255 to rounding.
 */
relocation_margin =
    MAX((ABSOLUTE(cpu_routines_end) - ABSOLUTE(startup_restart) + 0x100) & ~0xff,
        ALIGN(ABSOLUTE(cpu_routines_end) - ABSOLUTE(startup_after_relocation) + 0xff, 0x100));

ASSERT(relocation_margin <= 0xffff,
       "relocation_margin no longer fits the movw in relocate_image_above_kernel.")
ASSERT(ABSOLUTE(boot_entry) == PE_SECTION_ALIGNMENT,
       "boot_entry must be the first code, directly behind the 4 KiB of headers.")
ASSERT(startup_link_table < cpu_caches_enable && dispatch_cpu_routine < cpu_caches_disable &&
       cpu_caches_clean_range < startup_hyp_vectors && jump_to_kernel < stub_enter_startup,
       "Keep boot_entry.S, cpu_caches.S and kernel_entry.S in this order: ranges span them.")
ASSERT(ABSOLUTE(startup_hyp_vectors) % 32 == 0 && ABSOLUTE(hyp_vector_table) % 32 == 0,
       "Align both Hyp vector tables to 32 bytes: HVBAR ignores the low five bits.")
ASSERT(ABSOLUTE(loader_info_table) - ABSOLUTE(startup_restart) <= 0x100000,
       "The code has outgrown the two sections that build_section_table makes executable.")
ASSERT(MAX(ALIGNOF(.rodata), MAX(ALIGNOF(.data), ALIGNOF(.bss))) <= 32,
       "Align nothing to more than 32 bytes: relocation keeps no larger alignment.")
ASSERT(global_offset_table_end > global_offset_table,
       "The address table is empty, and startup_after_relocation corrects at least one word.")
ASSERT(ABSOLUTE(zero_filled_start) == ABSOLUTE(image_file_end),
       "The zero-filled data must follow the file directly: put nothing between .data and .bss.")
ASSERT(SIZEOF(.constant_pointers) == 0,
       "Constant data holds a pointer, which nothing corrects: use a switch or an array of arrays.")
ASSERT(SIZEOF(.constructors) == 0,
       "Nothing runs constructors or destructors: give the variable a constant initialiser.")
ASSERT(SIZEOF(.linker_made) == 0,
       "The linker added veneers or dynamic relocations: link only position-independent A32 code.")
