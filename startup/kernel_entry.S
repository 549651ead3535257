// The jump into the kernel, and the loader stub's way into the start-up. They lie directly behind
// the cache routines, so that one range covers all code that runs after the MMU goes off.

#include "startup/startup.inc"

#define UEFI_MACHINE_NUMBER 0xffffffff

        .section .startup.kernel_entry, "ax"

// The Hyp vectors of the last step, which the kernel inherits.
        .balign 32
routine startup_hyp_vectors
        b       .                               // reset
        b       .                               // undefined instruction
        b       hyp_disable_mmu_and_enter       // hypervisor call from Hyp mode
        b       .                               // prefetch abort
        b       .                               // data abort
        b       jump_to_kernel                  // hypervisor call from another mode
        b       .                               // IRQ
        b       .                               // FIQ

// Loads the kernel_entry_registers.
routine jump_to_kernel
        mov     r0, #0
        mov     r1, machine
        mov     r2, tree
        mov     pc, kernel

routine hyp_disable_mmu_and_enter
        read_cp15 r0, HSCTLR
        bic     r0, r0, #SCTLR_M | SCTLR_C
        write_cp15 r0, HSCTLR
        isb
        b       jump_to_kernel

// Takes the stub_entry_arguments: the kernel address in r0, the device tree in r1 and its size in
// r2. Does not return. The stub keeps the kernel's area free, so this path has no overlap test.
tree_size       .req    r5
kept_kernel     .req    r6

routine stub_enter_startup
        mov     kernel, r0
        mov     tree, r1
        mov     tree_size, r2

        // The firmware made the image executable, which need not have put it in memory.
        load_address r0, dispatch_cpu_routine
        adr     r1, .Lstub_entry_end
        bl      cpu_caches_clean_range

        mrs     r0, cpsr
        msr     boot_mode_record_all_fields, r0
        test_for_hyp r0, cpsr
        beq     .Lin_hyp
        read_cp15 r0, SCTLR
        tst     r0, #SCTLR_M
        orreq   kernel, kernel, #caches_pending_flag
        b       .Lmode_settled

.Lin_hyp:
        read_cp15 r0, HSCTLR
        tst     r0, #SCTLR_M
        beq     .Lleave_hyp

        // Stay under the firmware's map, with vectors that can turn it off at the end.
        bic     r0, r0, #SCTLR_TE
        write_cp15 r0, HSCTLR
        adr     r0, startup_hyp_vectors
        write_cp15 r0, HVBAR
        isb
        b       .Lmode_settled

.Lleave_hyp:
        mov     kept_kernel, kernel
        bl      install_hyp_vector_table
        enter_svc_mode
        mov     r0, #PSR_MODE_HYP
        msr     boot_mode_record_all_fields, r0
        orr     kernel, kept_kernel, #caches_pending_flag

.Lmode_settled:
        mov     r0, tree
        add     r1, tree, tree_size
        bl      cpu_caches_clean_range

        follow_distance sp, .Lstack_top_distance, r0
        mov     machine, #UEFI_MACHINE_NUMBER
        b       startup_after_relocation
.Lstub_entry_end:

.Lstack_top_distance:
        .word   startup_stack_top - .
