// The first byte of the demonstration kernel.

#include "assembly.inc"
#include "demo/semihosting.h"

        .section .start, "ax"

// Pushes a kernel_entry_state, passes it to kernel_main and ends the emulator.
routine kernel_start
        adr     r3, kernel_start
        test_for_hyp r5, cpsr
        read_cp15 r5, SCTLR, ne
        bne     1f
        read_cp15 r5, HSCTLR
1:      mrs     r4, cpsr
        load_address r6, stack_top
        mov     sp, r6
        push    {r0-r5}

        mov     r0, sp
        bl      kernel_main

        mov     r0, #SYS_EXIT
        ldr     r1, =ADP_STOPPED_APPLICATION_EXIT
        bl      semihosting_call
        b       .

// Takes the operation in r0 and its argument in r1. In SVC mode a real debugger's call costs lr.
routine semihosting_call
        push    {r4, lr}
        svc     #SEMIHOSTING_CALL
        pop     {r4, pc}
