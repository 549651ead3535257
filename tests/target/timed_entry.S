// Starts the stopwatch at the PE entry of an image that is linked with --wrap=uefi_image_entry.

#include "assembly.inc"
#include "stopwatch.inc"

        .text

routine __wrap_uefi_image_entry
        start_stopwatch r2, r3
        b       __real_uefi_image_entry
