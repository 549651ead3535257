// The start-up's texts, and its only way to fail. Nothing here needs the address table, so the
// loader stub's division can end here too.
#pragma once

extern "C" {

void startup_puts(const char* text);

[[noreturn]] void halt_with_message(const char* message);

[[noreturn]] void report_division_by_zero();

// For a libfdt that is built with checked string functions.
[[noreturn]] void report_buffer_overflow(const char* function_name);

// Where the compiler's division routines go with a divisor of 0.
[[noreturn]] int __aeabi_idiv0(int result);
}
