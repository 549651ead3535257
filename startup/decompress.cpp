#include "startup/decompress.h"

#include "address.h"
#include "payload.h"
#include "startup/halt.h"
#include "startup/heap.h"
#include "startup/unpack_xz.h"

// Nothing reads these back. They tell a debugger what a halted boot was about to do.
uint32_t kernel_address;
uint32_t machine_number;

int decompress_payload(uint32_t output, uint32_t heap_from, uint32_t heap_to, uint32_t machine) {
    kernel_address = output;
    heap_start = heap_from;
    heap_end = heap_to;
    machine_number = machine;

    startup_puts("Uncompressing Torva...");
    const uint32_t payload_size = address_of(payload_end) - address_of(payload_start);
    if (unpack_payload_xz(payload_start, payload_size, pointer_to(output), halt_with_message) != 0)
        halt_with_message("decompressor returned an error");
    startup_puts(" done, booting the kernel.\n");
    return 0;
}
