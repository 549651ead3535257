// The first 4 KiB of the file, and the loader table. They are for boot loaders and firmware; no
// code of the image reads them. The image is linked at 0, so an address is a file offset too.

#include "assembly.inc"
#include "image_layout.h"

#define BOOT_IMAGE_MAGIC        0x016f2818
#define BYTE_ORDER_MARK         0x04030201
#define LOADER_TABLE_MAGIC      0x45454545

#define IMAGE_FILE_MACHINE_ARMTHUMB_MIXED       0x01c2
#define IMAGE_FILE_EXECUTABLE_IMAGE             0x0002
#define IMAGE_FILE_LINE_NUMS_STRIPPED           0x0004
#define IMAGE_FILE_32BIT_MACHINE                0x0100
#define IMAGE_FILE_DEBUG_STRIPPED               0x0200
#define IMAGE_NT_OPTIONAL_HDR32_MAGIC           0x010b
#define IMAGE_SUBSYSTEM_EFI_APPLICATION         10
#define IMAGE_SCN_CNT_CODE                      0x00000020
#define IMAGE_SCN_CNT_INITIALIZED_DATA          0x00000040
#define IMAGE_SCN_MEM_EXECUTE                   0x20000000
#define IMAGE_SCN_MEM_READ                      0x40000000
#define IMAGE_SCN_MEM_WRITE                     0x80000000

// Enough to include the certificate table, which a signing tool fills in.
#define DATA_DIRECTORY_COUNT    6

        .macro  pe_section name, address, memory_size, file_size, characteristics
0:      .ascii  "\name"
        .org    0b + 8
        .word   \memory_size                    // VirtualSize
        .word   \address                        // VirtualAddress
        .word   \file_size                      // SizeOfRawData
        .word   \address                        // PointerToRawData
        .word   0, 0                            // PointerToRelocations, PointerToLinenumbers
        .short  0, 0                            // NumberOfRelocations, NumberOfLinenumbers
        .word   \characteristics
        .endm

        .section .header, "ax"

routine image_start
        // This instruction starts with the bytes "MZ". The second one undoes the first.
        eor     r5, r5, #0x4d000
        eor     r5, r5, #0x4d000
        .rept   6
        mov     r0, r0
        .endr
        b       boot_entry

        .org    0x24
boot_image_header:
        .word   BOOT_IMAGE_MAGIC
        .word   0                               // start address: any
        .word   image_file_end
        .word   BYTE_ORDER_MARK
        .word   LOADER_TABLE_MAGIC
        .word   loader_info_table
        .word   pe_image_headers                // where a PE loader expects e_lfanew

pe_image_headers:
        .ascii  "PE\0\0"
        .short  IMAGE_FILE_MACHINE_ARMTHUMB_MIXED
        .short  2                               // NumberOfSections
        .word   0                               // TimeDateStamp
        .word   0, 0                            // PointerToSymbolTable, NumberOfSymbols
        .short  .Lsections - .Loptional_header  // SizeOfOptionalHeader
        // Not "relocations stripped", which would tie the image to ImageBase.
        .short  IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_LINE_NUMS_STRIPPED | \
                IMAGE_FILE_32BIT_MACHINE | IMAGE_FILE_DEBUG_STRIPPED

.Loptional_header:
        .short  IMAGE_NT_OPTIONAL_HDR32_MAGIC
        .byte   2, 20                           // linker version
        .word   pe_text_size                    // SizeOfCode
        .word   pe_data_memory_size             // SizeOfInitializedData
        .word   0                               // SizeOfUninitializedData
        .word   uefi_image_entry                // AddressOfEntryPoint
        .word   pe_text_start                   // BaseOfCode
        .word   pe_data_start                   // BaseOfData
        .word   0                               // ImageBase
        .word   PE_SECTION_ALIGNMENT
        .word   PE_FILE_ALIGNMENT
        .short  0, 0                            // operating-system version
        .short  3, 0                            // image version
        .short  0, 0                            // subsystem version
        .word   0                               // Win32VersionValue
        .word   pe_image_size                   // SizeOfImage
        .word   pe_text_start                   // SizeOfHeaders
        .word   0                               // CheckSum
        .short  IMAGE_SUBSYSTEM_EFI_APPLICATION
        .short  0                               // DllCharacteristics
        .word   0, 0, 0, 0                      // stack and heap, reserve and commit
        .word   0                               // LoaderFlags
        .word   DATA_DIRECTORY_COUNT            // NumberOfRvaAndSizes
        .zero   DATA_DIRECTORY_COUNT * 8

.Lsections:
        pe_section .text, pe_text_start, pe_text_size, pe_text_size, \
                (IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ)
        pe_section .data, pe_data_start, pe_data_memory_size, pe_data_file_size, \
                (IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE)

        nop
        nop
        .org    PE_SECTION_ALIGNMENT

        .section .loader_table, "a"
        .balign 4

// Records of a length in words, a tag and values. A zero word ends the table.
        .global loader_info_table
loader_info_table:
        .word   (.Lrecord_end - loader_info_table) / 4
        .ascii  "QVTB"
        .word   decompressed_size_word
        .word   kernel_bss_size
        .word   kernel_offset
        .word   STARTUP_HEAP_SIZE
.Lrecord_end:
        .word   0
