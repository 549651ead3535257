// Bits of the processor's status and control registers, for assembly and C++ alike.
#pragma once

#define PSR_MODE_MASK 0x1f
#define PSR_MODE_SVC 0x13
#define PSR_MODE_HYP 0x1a
#define PSR_F (1 << 6) // FIQ masked
#define PSR_I (1 << 7) // IRQ masked
#define PSR_A (1 << 8) // asynchronous aborts masked

// SCTLR and, where it has them, HSCTLR.
#define SCTLR_M (1 << 0)       // MMU or protection unit
#define SCTLR_A (1 << 1)       // alignment checks
#define SCTLR_C (1 << 2)       // data cache
#define SCTLR_W (1 << 3)       // write buffer
#define SCTLR_P (1 << 4)       // old cores: 32-bit exception handlers
#define SCTLR_D (1 << 5)       // old cores: 32-bit data addresses
#define SCTLR_CP15BEN (1 << 5) // ARMv7: barriers through CP15
#define SCTLR_ITD (1 << 7)     // IT instruction disabled
#define SCTLR_SED (1 << 8)     // SETEND disabled
#define SCTLR_I (1 << 12)      // instruction cache
#define SCTLR_RR (1 << 14)     // round-robin replacement
#define SCTLR_WXN (1 << 19)    // writable memory is not executable
#define SCTLR_UWXN (1 << 20)   // the same for memory that user mode can write
#define SCTLR_U (1 << 22)      // ARMv6 model of unaligned access
#define SCTLR_TRE (1 << 28)    // TEX remapping
#define SCTLR_TE (1 << 30)     // exceptions are taken in Thumb state

#define TTBCR_N 0x7
#define TTBCR_PD0 (1 << 4)
#define TTBCR_EAE (1 << 31)

#define HDCR_HPMN 0x1f

#define ICC_HSRE_SRE (1 << 0)
#define ICC_HSRE_ENABLE (1 << 3)

#define ID_PFR1_GIC 0xf0000000
#define ID_MMFR0_VMSA 0xf
#define ID_MMFR1_WHOLE_CACHE 0xf0000
