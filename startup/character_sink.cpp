#include "startup/character_sink.h"

// The start-up knows no device of the board that it could print to.
void startup_character_sink(char /*character*/) {}
