#pragma once

// Receives every character of the start-up's texts. An object file that defines it takes the place
// of the image's own. It may be called before the address table is corrected.
extern "C" void startup_character_sink(char character);
