// Whole files, for the programs that run on the host. A failure throws std::runtime_error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

using bytes = std::vector<uint8_t>;

bytes read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const bytes& content);
