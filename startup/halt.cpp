#include "startup/halt.h"

#include "startup/character_sink.h"

void startup_puts(const char* text) {
    for (; *text != '\0'; ++text)
        startup_character_sink(*text);
}

void halt_with_message(const char* message) {
    startup_puts("\n\n");
    startup_puts(message);
    startup_puts("\n\n -- System halted");
    // Without a side effect C++ may assume that a loop ends.
    for (;;)
        asm volatile("");
}

void report_division_by_zero() {
    halt_with_message("Attempting division by 0!");
}

void report_buffer_overflow(const char* /*function_name*/) {
    halt_with_message("detected buffer overflow");
}

int __aeabi_idiv0(int /*result*/) {
    report_division_by_zero();
}
