#include "address.h"
#include "startup/character_sink.h"

// The data register of the serial port of QEMU's virt board.
void startup_character_sink(char character) {
    *pointer_to<volatile char>(0x09000000) = character;
}
