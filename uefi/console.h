// Text for the firmware's console.
#pragma once

#include "efi/types.h"

// A message starts with one of these, and shows when its level is below log_level.
#define LEVEL_ERROR "\0013"
#define LEVEL_WARNING "\0014"
#define LEVEL_INFO "\0016"
#define LEVEL_DEBUG "\0017"

constexpr int32_t log_level_quiet = 4;
constexpr int32_t log_level_default = 7;
constexpr int32_t log_level_debug = 10;

extern int32_t log_level;

EFI_STATUS console_out_string16(const CHAR16* text);

// Prints UTF-8 text at any log level. Bytes that are not valid UTF-8 count as ISO 8859-1.
void console_puts(const char* text);

// Formats as format_bounded does. Returns the length of the formatted text; 0 when the level hides
// it; -1 when it was cut at 255 bytes.
int32_t console_printf(const char* fmt, ...);
