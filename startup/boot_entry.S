// The spine of the start-up: from a boot loader's jump, or from the loader stub at
// startup_after_relocation, to the unpacked kernel. Every address is used as a physical one.

#include "startup/startup.inc"

#define PSR_PRIVILEGED_MODES    0x3             // user mode alone has both bits clear
#define ANGEL_CALL              0x123456
#define ANGEL_ENTER_SVC         0x17
#define ASSUMED_RAM_START_MASK  0xf8000000      // 128 MiB
#define EARLY_CACHE_CLEARANCE   (SECTION_TABLE_SIZE + 0x100000)
#define COPY_STEP               32

// Reads decompressed_size_word, whatever its alignment. Clobbers r2 and r3.
        .macro  load_unpacked_size reg
        follow_distance r2, .Lsize_word_distance, r3
        ldrb    \reg, [r2]
        .irp    byte, 1, 2, 3
        ldrb    r3, [r2, #\byte]
        orr     \reg, \reg, r3, lsl #8 * \byte
        .endr
        .endm

        .section .startup.boot_entry, "ax"

// Takes the boot_entry_registers, in any mode: the machine number in r1, the tree or tags in r2.
// FIQ mode has r8 to r12 of its own, so nothing is kept there before the switch to SVC.
entry_tree      .req    r5
entry_cpsr      .req    r6

routine boot_entry
        mrs     entry_cpsr, cpsr
        bl      install_hyp_vector_table
        mov     machine, r1
        mov     entry_tree, r2

        tst     entry_cpsr, #PSR_PRIVILEGED_MODES
        moveq   r0, #ANGEL_ENTER_SVC
        svceq   #ANGEL_CALL
        enter_svc_mode
        msr     boot_mode_record_all_fields, entry_cpsr
        mov     tree, entry_tree

        follow_distance sp, .Lstack_top_distance, r0
        mov     r0, pc
        and     r0, r0, #ASSUMED_RAM_START_MASK
        mov     r1, tree
        bl      resolve_ram_start
        add     kernel, r0, #kernel_offset

        // Turning the caches on writes the section table just below the kernel. That has to wait
        // when the kernel address lies above this code and not well clear of the image's memory.
        adr     r0, early_cache_decision
        ldr     r1, .Learly_decision_distance
        cmp     r0, kernel
        sublo   r0, kernel, r0
        cmplo   r0, r1
early_cache_decision:
        orrlo   kernel, kernel, #caches_pending_flag
        blhs    cpu_caches_enable

// Decides whether the kernel would overwrite the image. Runs once more in a relocated copy.
data_end        .req    r9
unpacked_size   .req    r10

routine startup_restart
        follow_distance sp, .Lstack_top_distance, r0
        ldr     data_end, .Ldata_end_distance
        add     data_end, data_end, r0
        load_unpacked_size unpacked_size

        // Kernel and section table wholly above the heap?
        add     r0, sp, #STARTUP_HEAP_SIZE + SECTION_TABLE_SIZE
        cmp     kernel, r0
        bhs     startup_after_relocation

        // Kernel wholly below the code that has yet to run?
        add     r0, kernel, unpacked_size
        adr     r1, startup_after_relocation
        cmp     r0, r1
        bls     startup_after_relocation

// Copies the image, from the restart point to the end of its initialised data, above the kernel.
// relocation_margin keeps the copy off this code and the cache routines, which run after it.
source          .req    r5
destination     .req    r6
offset          .req    r6
copy_from       .req    r9

routine relocate_image_above_kernel
        bic     destination, kernel, #caches_pending_flag
        add     destination, destination, unpacked_size
        movw    r0, #:lower16:relocation_margin
        add     destination, destination, r0
        bic     destination, destination, #0xff
        adr     source, startup_restart
        bic     source, source, #COPY_STEP - 1

        // The copy may overwrite the Hyp stub, so this is the last chance to call it here.
        load_address r0, hyp_vector_table
        add     r0, r0, destination
        sub     r0, r0, source
        test_for_hyp r1, boot_mode_record
        bleq    hyp_call_set_vector_base

        // From the top down, because the two ranges may overlap.
        add     copy_from, data_end, #COPY_STEP - 1
        bic     copy_from, copy_from, #COPY_STEP - 1
        sub     r0, copy_from, source
        add     destination, destination, r0
1:      ldmdb   copy_from!, {r0-r3, r10-r12, lr}
        stmdb   destination!, {r0-r3, r10-r12, lr}
        cmp     copy_from, source
        bhi     1b

        mov     r0, destination
        sub     offset, destination, source
        add     r1, sp, offset
        bl      cpu_caches_clean_range

        adr     r0, startup_restart
        add     pc, r0, offset

// Where both paths meet, with the stack set. The kernel may overwrite everything above this line.
load_offset     .req    r0
zero_next       .req    r2
zero_end        .req    r3
table_next      .req    r9
table_end       .req    r10

routine startup_after_relocation
        adr     load_offset, startup_link_table
        ldm     load_offset, {r1, zero_next, zero_end, table_next, table_end}
        subs    load_offset, load_offset, r1
        beq     2f

        .irp    bound, zero_next, zero_end, table_next, table_end
        add     \bound, \bound, load_offset
        .endr
1:      ldr     r1, [table_next]
        add     r1, r1, load_offset
        str     r1, [table_next], #4
        cmp     table_next, table_end
        blo     1b

        // The last pass may spill into the lowest words of the stack, which are never in use.
2:      mov     r0, #0
3:      .rept   4
        str     r0, [zero_next], #4
        .endr
        cmp     zero_next, zero_end
        blo     3b

        tst     kernel, #caches_pending_flag
        bic     kernel, kernel, #caches_pending_flag
        blne    cpu_caches_enable

        mov     r0, kernel
        mov     r1, sp
        add     r2, sp, #STARTUP_HEAP_SIZE
        mov     r3, machine
        bl      decompress_payload

        // The image's data, stack and heap may lie in the kernel's zero-filled memory, where a
        // late write-back would undo the kernel's clearing. Nothing is written from here on.
        load_address r0, global_offset_table
        add     r1, sp, #STARTUP_HEAP_SIZE
        bl      cpu_caches_clean_range

        load_unpacked_size r1
        mov     r0, kernel
        add     r1, r1, kernel
        bl      cpu_caches_clean_range

        // Under UEFI this code may never have reached memory, so it must not run with the MMU
        // off: the disable routine returns straight to jump_to_kernel, which has been cleaned.
        load_address lr, jump_to_kernel
        test_for_hyp r0, boot_mode_record
        bne     cpu_caches_disable

        // A stub that ran under the Hyp MMU is still in Hyp mode, with that MMU on. Its first
        // call already enters the kernel, through hyp_disable_mmu_and_enter.
        bl      cpu_caches_disable
        load_address r0, startup_hyp_vectors
        bl      hyp_call_set_vector_base
        hvc     #0
        b       .

        .global startup_link_table, startup_link_table_end
startup_link_table:
        // Link addresses, to be corrected by the load offset.
        .word   startup_link_table
        .word   zero_filled_start
        .word   zero_filled_end
        .word   global_offset_table
        .word   global_offset_table_end
        // Distances, which hold at any load address.
.Lstack_top_distance:
        .word   startup_stack_top - .
.Ldata_end_distance:
        .word   image_file_end - .Lstack_top_distance
.Learly_decision_distance:
        .word   zero_filled_end + EARLY_CACHE_CLEARANCE - startup_restart
.Lsize_word_distance:
        .word   decompressed_size_word - .
startup_link_table_end:
