// Scratch folders, and other programs. A failure to do what was asked throws.
#pragma once

#include "image/tools/files.h"

#include <string>

using file_path = std::filesystem::path;
using arguments = std::vector<std::string>;

const file_path source_folder = SOURCE_FOLDER;
const file_path build_folder = BUILD_FOLDER;
const file_path u_boot_binary = "/usr/lib/u-boot/qemu_arm/u-boot.bin";

class scratch_folder {
public:
    scratch_folder();
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;
    ~scratch_folder();

    file_path operator/(const std::string& name) const;
    file_path write(const std::string& name, const bytes& content) const;

private:
    file_path folder;
};

struct command_result {
    int status;
    std::string output; // with the error output
};

command_result try_command(const scratch_folder& folder, const arguments& command,
                           const std::string& input = "", int seconds = 120);
std::string run_command(const scratch_folder& folder, const arguments& command);

bytes to_bytes(const std::string& text);
std::string hex(uint64_t number);

// A flattened tree from what stands between the braces of its root node.
bytes compile_tree(const std::string& root, const std::string& before_root = "");
