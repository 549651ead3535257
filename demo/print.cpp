#include "demo/print.h"

#include "demo/semihosting.h"

extern "C" void semihosting_call(uint32_t operation, const void* argument);

namespace {

void print_character(char character) {
    semihosting_call(SYS_WRITEC, &character);
}

} // namespace

void print_one(const char* text) {
    for (; *text != '\0'; ++text)
        print_character(*text);
}

void print_one(hex number) {
    for (int digit = number.digits - 1; digit >= 0; --digit)
        print_character("0123456789abcdef"[(number.value >> (4 * digit)) & 0xf]);
}

void print_one(uint32_t number) {
    if (number >= 10)
        print_one(number / 10);
    print_character(static_cast<char>('0' + number % 10));
}
