// A minimal hypervisor. It lets the start-up work in SVC mode and still return to Hyp mode for the
// kernel. It uses no stack and no data.

#include "assembly.inc"

#define HYP_CALL_SET_VECTOR_BASE 0
#define HYP_CALL_RESTART_AT      1

        .text

// Does nothing outside Hyp mode. Leaves the mode in r4 and, in Hyp mode, clobbers r7.
        .balign 32
routine install_hyp_vector_table
        test_for_hyp r4, cpsr
        bxne    lr

        adr     r7, hyp_vector_table
        write_cp15 r7, HVBAR

        // No traps, no second stage of translation, Hyp MMU and caches off.
        mov     r7, #0
        write_cp15 r7, HCR
        write_cp15 r7, HCPTR
        write_cp15 r7, HSTR
        write_cp15 r7, HSCTLR
        read_cp15 r7, HDCR
        and     r7, r7, #HDCR_HPMN
        write_cp15 r7, HDCR

        // The firmware need not have set up the control register of the other modes.
        read_cp15 r7, SCTLR
        orr     r7, r7, #SCTLR_CP15BEN
        bic     r7, r7, #SCTLR_ITD | SCTLR_SED
        bic     r7, r7, #SCTLR_WXN | SCTLR_UWXN
        write_cp15 r7, SCTLR

        // The other modes read these two in place of the real registers.
        read_cp15 r7, MIDR
        write_cp15 r7, VPIDR
        read_cp15 r7, MPIDR
        write_cp15 r7, VMPIDR

        read_cp15 r7, ID_PFR1
        tst     r7, #ID_PFR1_GIC
        bxeq    lr
        read_cp15 r7, ICC_HSRE
        orr     r7, r7, #ICC_HSRE_SRE | ICC_HSRE_ENABLE
        write_cp15 r7, ICC_HSRE
        isb

        // A higher privilege level can refuse the interface, and ICH_HCR is undefined then.
        read_cp15 r7, ICC_HSRE
        tst     r7, #ICC_HSRE_SRE
        movne   r7, #0
        write_cp15 r7, ICH_HCR, ne
        bx      lr

// Takes the hyp_call_number in r0 and its argument in r1; the result is in r0. With every trap
// turned off, only a hypervisor call leads here.
routine hyp_call_handler
        cmp     r0, #HYP_CALL_RESTART_AT
        bxeq    r1
        cmp     r0, #HYP_CALL_SET_VECTOR_BASE
        write_cp15 r1, HVBAR, eq
        ldrne   r0, hyp_call_error_code
        eret

hyp_call_error_code:
        .word   0x0badca11

// Takes the vector base in r0 and returns 0. Clobbers r1.
routine hyp_call_set_vector_base
        mov     r1, r0
        mov     r0, #HYP_CALL_SET_VECTOR_BASE
        hvc     #0
        bx      lr

// Continues at the address in r0, in Hyp mode. Clobbers r1.
routine hyp_call_restart_at
        mov     r1, r0
        mov     r0, #HYP_CALL_RESTART_AT
        hvc     #0
        bx      lr

        .balign 32
routine hyp_vector_table
        b       .                       // reset
        b       .                       // undefined instruction
        b       .                       // hypervisor call from Hyp mode
        b       .                       // prefetch abort
        b       .                       // data abort
        b       hyp_call_handler        // hypervisor call from another mode
        b       .                       // IRQ
        b       .                       // FIQ
