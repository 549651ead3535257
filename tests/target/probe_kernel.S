// The start of every test kernel. It writes what it was handed to the host's file hand_over.bin,
// as a hand_over_state of tests/support/qemu.h, and ends the emulator. It builds that record below
// the section table, so that its own bytes stay as they were unpacked.

#include "assembly.inc"
#include "demo/semihosting.h"
#include "stopwatch.inc"

#define RECORD_DISTANCE         0x4100
#define RECORD_SIZE             (19 * 4)
#define OPEN_TO_WRITE_BINARY    5

record  .req    r8
next    .req    r9

        .macro  record_cp15 name:vararg
        read_cp15 r0, \name
        str     r0, [next], #4
        .endm

        .macro  call_host operation
        mov     r0, #\operation
        svc     #SEMIHOSTING_CALL
        .endm

        .text

start:  read_stopwatch r6, r3
        adr     r3, start
        mov     r4, sp
        mrs     r5, cpsr
        sub     record, r3, #RECORD_DISTANCE
        mov     next, record
        stmia   next!, {r0-r6}
        record_cp15 SCTLR
        record_cp15 MIDR
        ldr     r0, address_to_peek
        cmp     r0, #0
        ldrne   r0, [r0]
        str     r0, [next], #4

        test_for_hyp r0, cpsr
        bne     1f
        record_cp15 HSCTLR
        record_cp15 HVBAR
        record_cp15 HCR
        record_cp15 HCPTR
        record_cp15 HSTR
        record_cp15 HDCR
        record_cp15 VPIDR
        read_cp15 r0, ID_PFR1
        tst     r0, #ID_PFR1_GIC
        beq     1f
        record_cp15 ICC_HSRE
        record_cp15 ICH_HCR

1:      add     r1, record, #RECORD_SIZE
        adr     r2, file_name
        mov     r3, #OPEN_TO_WRITE_BINARY
        mov     r4, #file_name_end - file_name
        stm     r1, {r2-r4}
        call_host SYS_OPEN

        add     r1, record, #RECORD_SIZE
        mov     r10, #RECORD_SIZE
        stm     r1, {r0, record, r10}
        call_host SYS_WRITE

        ldr     r1, =ADP_STOPPED_APPLICATION_EXIT
        call_host SYS_EXIT

file_name:
        .ascii  "hand_over.bin"
file_name_end:
        .byte   0
        .balign 4
        .ltorg

// The last word, for a test to fill in: a device register to read.
address_to_peek:
        .word   0
