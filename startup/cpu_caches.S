// Turning the caches on, cleaning them and turning them off, for the processor at hand.
//
// The three entry points use no stack. Each takes the kernel address in r4, keeps r4, r5, r7, r8
// and sp, and clobbers r0 to r3, r9 to r12 and the condition flags. Only cpu_caches_enable also
// clobbers r6. The routines behind them follow the same rules, and return with "mov pc", which
// the oldest cores have too.

#include "startup/startup.inc"

// A row of cpu_type_table.
#define ENABLE_SLOT     8
#define DISABLE_SLOT    12
#define CLEAN_SLOT      16
#define ROW_SIZE        20

// An entry of mmu_section_table.
#define SECTION_SHIFT   20
#define SECTION_SIZE    (1 << SECTION_SHIFT)
#define SECTION_TYPE    0x002
#define SECTION_B       0x004
#define SECTION_C       0x008
#define SECTION_XN      0x010           // cores before ARMv6 want this bit set in every entry
#define SECTION_ACCESS  0xc00
#define UNCACHED        (SECTION_TYPE | SECTION_XN)
#define CACHED_V7       (SECTION_TYPE | SECTION_B | SECTION_C)
#define CACHED_V4       (CACHED_V7 | SECTION_XN)

// The cacheable part of the map starts at the table, rounded down to 256 KiB.
#define WINDOW_SHIFT    18
#define WINDOW_SIZE     0x10000000

#define DACR_ALL_MANAGER        0xffffffff
#define DACR_DOMAIN_0_CLIENT    0xfffffffd      // a manager would ignore XN

// The protection unit's region 7 is made to cover everything.
#define REGION_4GIB_ENABLED     0x3f
#define REGION_7_BIT            0x80
#define REGION_7_FULL_ACCESS    0xc000

slot            .req    r3
section_table   .req    r3
attributes      .req    r6
main_id         .req    r9
range_end       .req    r11
kept_lr         .req    r12

// Performs maintenance operations that take no value, in order. Clobbers r1.
        .macro  maintain operations:vararg
        mov     r1, #0
        maintain_each \operations
        .endm

        .macro  maintain_each opc1, crn, crm, opc2, rest:vararg
        write_cp15 r1, \opc1, \crn, \crm, \opc2
        .ifnb   \rest
        maintain_each \rest
        .endif
        .endm

// Clears bits of SCTLR. Clobbers r0.
        .macro  clear_control_bits bits
        read_cp15 r0, SCTLR
        bic     r0, r0, #\bits
        write_cp15 r0, SCTLR
        .endm

// The ARMv7 routines issue barriers through CP15 because late ARMv6 cores share their row. Those
// read the enable bit as 1 and so never meet the isb. Clobbers r1.
        .macro  allow_cp15_barriers
        read_cp15 r1, SCTLR
        tst     r1, #SCTLR_CP15BEN
        bne     .Lallowed\@
        orr     r1, r1, #SCTLR_CP15BEN
        write_cp15 r1, SCTLR
        isb
.Lallowed\@:
        .endm

        .macro  return_if_caches_pending
        tst     kernel, #caches_pending_flag
        movne   pc, lr
        .endm

        .section .startup.cpu_caches, "ax"

// Turns on the MMU or protection unit and the caches. May write the 16 KiB below the kernel.
routine cpu_caches_enable
        mov     slot, #ENABLE_SLOT
        b       dispatch_cpu_routine

routine mpu_v4_on
        mov     r0, #REGION_4GIB_ENABLED
        write_cp15 r0, MPU_DATA_REGION_7
        write_cp15 r0, MPU_CODE_REGION_7
        mov     r0, #REGION_7_BIT
        write_cp15 r0, MPU_DATA_CACHEABLE
        write_cp15 r0, MPU_CODE_CACHEABLE
        write_cp15 r0, MPU_DATA_BUFFERABLE
        mov     r0, #REGION_7_FULL_ACCESS
        write_cp15 r0, MPU_CODE_ACCESS
        write_cp15 r0, MPU_DATA_ACCESS
        maintain CP15DSB, ICIALLU, DCIALL
        read_cp15 r0, SCTLR
        orr     r0, r0, #SCTLR_M | SCTLR_C | SCTLR_W | SCTLR_D
        orr     r0, r0, #SCTLR_I
        write_cp15 r0, SCTLR
        maintain ICIALLU, DCIALL
        mov     pc, lr

routine mpu_v3_on
        mov     r0, #REGION_4GIB_ENABLED
        write_cp15 r0, MPU_DATA_REGION_7
        mov     r0, #REGION_7_BIT
        write_cp15 r0, MPU_DATA_CACHEABLE
        write_cp15 r0, MPU_DATA_BUFFERABLE
        mov     r0, #REGION_7_FULL_ACCESS
        write_cp15 r0, MPU_DATA_ACCESS
        maintain V3_CIALL
        read_cp15 r0, SCTLR
        orr     r0, r0, #SCTLR_M | SCTLR_C | SCTLR_W
        write_cp15 r0, SCTLR
        maintain V3_CIALL
        mov     pc, lr

// Writes mmu_section_table, a one-to-one map. Takes the attributes of cacheable sections in r6 and
// leaves the table's address in r3. Clobbers r0 to r2 and r9.
section_base    .req    r0
entry           .req    r2
window_start    .req    r9

        .macro  store_entry cond
        orr     entry, entry, #SECTION_ACCESS
        str\cond entry, [section_table, section_base, lsr #SECTION_SHIFT - 2]
        .endm

routine build_section_table
        sub     section_table, kernel, #SECTION_TABLE_SIZE
        bic     section_table, section_table, #(SECTION_TABLE_SIZE - 1) & 0x00ff
        bic     section_table, section_table, #(SECTION_TABLE_SIZE - 1) & 0xff00
        lsr     window_start, section_table, #WINDOW_SHIFT
        lsl     window_start, window_start, #WINDOW_SHIFT

        // Measured from the window's start, because its end may lie beyond 4 GiB.
        mov     section_base, #0
1:      orr     entry, section_base, #UNCACHED
        subs    r1, section_base, window_start
        blo     2f
        cmp     r1, #WINDOW_SIZE
        orrlo   entry, section_base, attributes
2:      store_entry
        adds    section_base, section_base, #SECTION_SIZE
        bne     1b

        // The running code must stay executable outside the window too. It starts at the restart
        // point, which may lie one section below this routine, and is shorter than a section.
        follow_distance section_base, .Lrestart_distance, r1
        lsr     section_base, section_base, #SECTION_SHIFT
        lsl     section_base, section_base, #SECTION_SHIFT
        orr     entry, section_base, attributes
        store_entry
        adds    section_base, section_base, #SECTION_SIZE
        orr     entry, section_base, attributes
        store_entry ne                  // nothing follows the topmost section
        mov     pc, lr

.Lrestart_distance:
        .word   startup_restart - .

routine mmu_v6_on
        read_cp15 r0, SCTLR
        bic     r0, r0, #SCTLR_A
        orr     r0, r0, #SCTLR_U
        write_cp15 r0, SCTLR
        // Goes on into mmu_v4_on.

routine mmu_v4_on
        mov     kept_lr, lr
        mov     attributes, #CACHED_V4
        bl      build_section_table
        maintain CP15DSB, TLBIALL
        read_cp15 r0, SCTLR
        orr     r0, r0, #SCTLR_I | SCTLR_RR
        orr     r0, r0, #SCTLR_P | SCTLR_D
        bl      mmu_switch_on_common
        maintain TLBIALL
        mov     pc, kept_lr

routine mmu_fa526_on
        mov     kept_lr, lr
        mov     attributes, #CACHED_V4
        bl      build_section_table
        maintain IDCIALL, CP15DSB, TLBIALL
        read_cp15 r0, SCTLR
        orr     r0, r0, #SCTLR_I
        bl      mmu_switch_on_common
        maintain TLBIALL
        mov     pc, kept_lr

has_mmu .req    r11

routine mmu_v7_on
        mov     kept_lr, lr
        allow_cp15_barriers
        read_cp15 has_mmu, ID_MMFR0
        ands    has_mmu, has_mmu, #ID_MMFR0_VMSA
        beq     2f

        // A boot loader's map may be in the long-descriptor format, and then TTBR0 and TTBCR
        // cannot be changed under it. It is one to one, so this code runs on without it.
        read_cp15 r0, SCTLR
        tst     r0, #SCTLR_M
        beq     1f
        clear_control_bits SCTLR_M
        maintain CP15ISB

1:      mov     attributes, #CACHED_V7
        bl      build_section_table
2:      maintain CP15DSB
        cmp     has_mmu, #0
        write_cp15 r1, TLBIALL, ne

        read_cp15 r0, SCTLR
        bic     r0, r0, #SCTLR_TRE
        bic     r0, r0, #SCTLR_A
        orr     r0, r0, #SCTLR_I | SCTLR_RR
        orr     r0, r0, #SCTLR_C | SCTLR_W | SCTLR_P | SCTLR_CP15BEN
        orr     r0, r0, #SCTLR_U
        beq     3f

        orr     r0, r0, #SCTLR_M
        write_cp15 section_table, TTBR0
        mov     r1, #DACR_DOMAIN_0_CLIENT
        write_cp15 r1, DACR
        read_cp15 r1, TTBCR
        bic     r1, r1, #TTBCR_EAE
        bic     r1, r1, #TTBCR_PD0 | TTBCR_N
        write_cp15 r1, TTBCR

3:      maintain CP15ISB
        write_cp15 r0, SCTLR
        read_cp15 r0, SCTLR
        maintain CP15ISB
        mov     pc, kept_lr

// Takes the value for SCTLR in r0 and the section table in r3. Clobbers r0 and r1.
routine mmu_switch_on_common
        orr     r0, r0, #SCTLR_M | SCTLR_C | SCTLR_W
        write_cp15 section_table, TTBR0
        mov     r1, #DACR_ALL_MANAGER
        write_cp15 r1, DACR
        b       1f

        // In one cache line, so that nothing is fetched while the MMU comes on. The return
        // address depends on the value read back, which makes the processor wait for it.
        .balign 32
1:      write_cp15 r0, SCTLR
        read_cp15 r0, SCTLR
        sub     pc, lr, r0, lsr #32

// Jumps into the slot, whose offset is in r3, of the first row that matches. Leaves MIDR in r9.
// Keeps r0 and r11.
row     .req    r12

routine dispatch_cpu_routine
        adr     row, cpu_type_table
        read_cp15 main_id, MIDR
1:      ldm     row, {r1, r2}
        eor     r1, r1, main_id
        tst     r1, r2
        addeq   pc, row, slot
        add     row, row, #ROW_SIZE
        b       1b

        .macro  cpu_type_entry id, mask, enable, disable, clean
        .word   \id, \mask
        .irp    target, \enable, \disable, \clean
        .ifc    \target, none
        mov     pc, lr
        .else
        b       \target
        .endif
        .endr
        .endm

// Particular cores come before the rows that look only at the architecture. The last row matches
// everything, which is what ends the search.
        .global cpu_type_table
cpu_type_table:
        //             id          mask        enable        disable     clean
        cpu_type_entry 0x41000000, 0xff00f000, none,         none,       none              // old ID format
        cpu_type_entry 0x41007000, 0xfff8fe00, none,         none,       none              // ARM700, ARM710
        cpu_type_entry 0x41807200, 0xffffff00, mmu_v4_on,    mmu_v4_off, none              // ARM720T
        cpu_type_entry 0x41007400, 0xff00ff00, mpu_v3_on,    mpu_v3_off, flush_v3          // ARM74x
        cpu_type_entry 0x41009400, 0xff00ff00, mpu_v4_on,    mpu_v4_off, mpu_v4_flush      // ARM94x
        cpu_type_entry 0x41069260, 0xff0ffff0, mmu_v4_on,    mmu_v4_off, flush_v5tej       // ARM926
        cpu_type_entry 0x00007000, 0x0000f000, none,         none,       none              // any other 0x7xx
        cpu_type_entry 0x4401a100, 0xffffffe0, mmu_v4_on,    mmu_v4_off, flush_v4          // parts 0xa10, 0xa11
        cpu_type_entry 0x6901b110, 0xfffffff0, mmu_v4_on,    mmu_v4_off, flush_v4          // part 0xb11
        cpu_type_entry 0x56056900, 0xffffff00, mmu_v4_on,    mmu_v4_off, flush_v4          // parts 0x69x
        cpu_type_entry 0x56158000, 0xfffff000, mmu_v4_on,    mmu_v4_off, flush_v5tej       // parts 0x8xx
        cpu_type_entry 0x56050000, 0xff0f0000, mmu_v4_on,    mmu_v4_off, flush_v5tej       // that maker's ARMv5TE
        cpu_type_entry 0x66015261, 0xff01fff1, mmu_fa526_on, mmu_v4_off, flush_fa526_cache // FA526
        cpu_type_entry 0x00020000, 0x000f0000, mmu_v4_on,    mmu_v4_off, flush_v4          // ARMv4T
        cpu_type_entry 0x00050000, 0x000f0000, mmu_v4_on,    mmu_v4_off, flush_v4          // ARMv5TE
        cpu_type_entry 0x00060000, 0x000f0000, mmu_v4_on,    mmu_v4_off, flush_v5tej       // ARMv5TEJ
        cpu_type_entry 0x0007b000, 0x000ff000, mmu_v6_on,    mmu_v4_off, flush_v6          // ARMv6
        cpu_type_entry 0x000f0000, 0x000f0000, mmu_v7_on,    mmu_v7_off, flush_v7          // CPUID scheme
        cpu_type_entry 0x00000000, 0x00000000, none,         none,       none

// Turns off the MMU or protection unit and the data cache. Cleans nothing.
routine cpu_caches_disable
        mov     slot, #DISABLE_SLOT
        b       dispatch_cpu_routine

routine mpu_v4_off
        clear_control_bits (SCTLR_M | SCTLR_C | SCTLR_W)
        maintain CP15DSB, DCIALL, ICIALLU
        mov     pc, lr

routine mpu_v3_off
        clear_control_bits (SCTLR_M | SCTLR_C | SCTLR_W)
        maintain V3_CIALL
        mov     pc, lr

routine mmu_v4_off
        clear_control_bits (SCTLR_M | SCTLR_C | SCTLR_W)
        maintain IDCIALL, TLBIALL
        mov     pc, lr

routine mmu_v7_off
        clear_control_bits (SCTLR_M | SCTLR_C)
        maintain TLBIALL, BPIALL, CP15DSB, CP15ISB
        mov     pc, lr

// Makes what was written from r0 up to r1 fit to be executed, or read with the caches off. Only
// flush_v7 looks at the range; the others work on the whole cache.
routine cpu_caches_clean_range
        mov     range_end, r1
        mov     slot, #CLEAN_SLOT
        b       dispatch_cpu_routine

#define MPU_V4_SEGMENT  (1 << 5)
#define MPU_V4_LINE     (1 << 26)

routine mpu_v4_flush
        return_if_caches_pending
        mov     r0, #7 * MPU_V4_SEGMENT
1:      orr     r2, r0, #63 * MPU_V4_LINE
2:      write_cp15 r2, DCCISW
        subs    r2, r2, #MPU_V4_LINE
        bhs     2b
        subs    r0, r0, #MPU_V4_SEGMENT
        bhs     1b
        maintain DCIALL, ICIALLU, CP15DSB
        mov     pc, lr

routine flush_fa526_cache
        return_if_caches_pending
        maintain DCCIALL, ICIALLU, CP15DSB
        mov     pc, lr

routine flush_v6
        mov     r1, #0
        tst     kernel, #caches_pending_flag
        write_cp15 r1, DCCIALL, eq
        write_cp15 r1, ICIALLU
        write_cp15 r1, UCCIALL, eq
        write_cp15 r1, CP15DSB
        mov     pc, lr

line            .req    r0
line_size       .req    r2

routine flush_v7
        allow_cp15_barriers
        tst     kernel, #caches_pending_flag
        bne     3f
        read_cp15 r1, ID_MMFR1
        tst     r1, #ID_MMFR1_WHOLE_CACHE
        beq     1f
        maintain DCCIALL
        b       3f

1:      read_cp15 r1, CTR
        lsr     r1, r1, #16
        and     r1, r1, #0xf            // DminLine
        mov     line_size, #4
        lsl     line_size, line_size, r1
        sub     r1, line_size, #1
        bic     line, line, r1
        sub     range_end, range_end, #1
        bic     range_end, range_end, r1

        // Compared before the step, which wraps after the last line of the address space.
2:      cmp     line, range_end
        write_cp15 line, DCCIMVAC, ls
        add     line, line, line_size
        blo     2b

3:      maintain CP15DSB, ICIALLU, CP15DSB, CP15ISB
        mov     pc, lr

routine flush_v5tej
        return_if_caches_pending
1:      read_cp15 APSR_nzcv, DCTCI
        bne     1b
        maintain ICIALLU, CP15DSB
        mov     pc, lr

// These cores cannot clean on request. Reading as much as the cache holds evicts every dirty line.
cache_type      .req    r3
cache_size      .req    r10

routine flush_v4
        return_if_caches_pending
        mov     cache_size, #0x10000
        mov     line_size, #32
        read_cp15 cache_type, CTR
        cmp     cache_type, main_id     // a core without the register answers with MIDR
        beq     1f

        lsr     r1, cache_type, #18
        and     r1, r1, #0x7            // data cache size
        mov     cache_size, #1024
        lsl     cache_size, cache_size, r1
        tst     cache_type, #1 << 14    // half as much again
        addne   cache_size, cache_size, cache_size, lsr #1
        lsr     r1, cache_type, #12
        and     r1, r1, #0x3            // line length
        mov     line_size, #8
        lsl     line_size, line_size, r1

1:      adr     line, flush_v4
        bic     line, line, #63
2:      ldr     r1, [line], line_size
        subs    cache_size, cache_size, line_size
        bhi     2b
        maintain ICIALLU, DCIALL, CP15DSB
        mov     pc, lr

routine flush_v3
        return_if_caches_pending
        maintain V3_CIALL
        mov     pc, lr
