// Each routine returns a register in r0 and changes nothing else.

#include "assembly.inc"

        .text

routine read_cpsr
        mrs     r0, cpsr
        bx      lr

routine read_sctlr
        read_cp15 r0, SCTLR
        bx      lr

routine read_hsctlr
        read_cp15 r0, HSCTLR
        bx      lr

routine read_id_mmfr0
        read_cp15 r0, ID_MMFR0
        bx      lr
