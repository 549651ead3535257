// A boot loader that does what its loader_orders of tests/support/qemu.h say. It is a debug
// monitor too. It must lie on a 32-byte boundary.

#include "assembly.inc"
#include "stopwatch.inc"

#define VBAR                    0, c12, c0, 0
#define ANGEL_CALL_INSTRUCTION  0x0f123456      // under any condition
#define ANGEL_ENTER_SVC         0x17
#define BREAK_IN_ANY_MODE       0x1e7
#define MONITOR_DEBUG_ENABLE    0x8000

        .text

vectors:
        b       start
        b       .
        b       monitor
        ldr     pc, breakpoint_handler          // a breakpoint is a prefetch abort
        .rept   4
        b       .
        .endr

arguments_and_entry:    .word   0, 0, 0, 0
mode:                   .word   0
breakpoint:             .word   0
breakpoint_handler:     .word   0

start:  adr     r0, vectors
        write_cp15 r0, VBAR
        test_for_hyp r0, cpsr
        beq     leave_hyp_in_disorder

        ldr     r0, breakpoint
        cmp     r0, #0
        blne    set_breakpoint
        start_stopwatch r0, r1
        ldr     r0, mode                        // with IRQ and FIQ unmasked
        msr     cpsr_c, r0
enter:  adr     r0, arguments_and_entry
        ldm     r0, {r0-r2, pc}

// Traps that would stop the start-up, and a wrong identity, unless the Hyp stub resets them.
leave_hyp_in_disorder:
        mov     r0, #0x04000000                 // TVM
        write_cp15 r0, HCR
        mov     r0, #0x0c00                     // floating point
        write_cp15 r0, HCPTR
        mov     r0, #0x80                       // c7
        write_cp15 r0, HSTR
        mov     r0, #0x62                       // performance monitors, and HPMN 2
        write_cp15 r0, HDCR
        mov     r0, #0
        write_cp15 r0, VPIDR
        read_cp15 r0, ID_PFR1
        tst     r0, #ID_PFR1_GIC
        movne   r0, #1
        write_cp15 r0, ICH_HCR, ne
        b       enter

// Takes the address in r0.
set_breakpoint:
        mcr     p14, 0, r0, c0, c0, 4           // DBGBVR0
        movw    r0, #BREAK_IN_ANY_MODE
        mcr     p14, 0, r0, c0, c0, 5           // DBGBCR0
        mov     r0, #0
        mcr     p14, 0, r0, c1, c0, 4           // DBGOSLAR: unlock
        mov     r0, #MONITOR_DEBUG_ENABLE
        mcr     p14, 0, r0, c0, c2, 2           // DBGDSCR
        isb
        bx      lr

// Grants the one request that it knows by returning in SVC mode. Clobbers r0 and r1.
monitor:
        cmp     r0, #ANGEL_ENTER_SVC
        ldreq   r0, [lr, #-4]
        biceq   r0, r0, #0xf0000000
        ldreq   r1, =ANGEL_CALL_INSTRUCTION
        cmpeq   r0, r1
        bxeq    lr
        b       .
        .ltorg
