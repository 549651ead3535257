// The optional protocols of the simulated firmware. Making one installs it.
#pragma once

#include "efi/graphics_output.h"
#include "efi/tcg2.h"
#include "tests/uefi/simulated/firmware.h"

#include <set>

const bytes end_node = {0x7f, 0xff, 4, 0};
bytes file_path_node(const std::u16string& path);

// Without a device path it is the volume that the image came from.
struct simulated_volume : EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
    std::map<std::u16string, bytes> files;
    std::map<std::u16string, uint64_t> claimed_sizes;
    std::set<std::u16string> folders; // among the files
    uint32_t longest_read = 3000;
    uint32_t overstated_by = 0;

    explicit simulated_volume(std::map<std::u16string, bytes> content,
                              const bytes& device_path = {});
};

// Any other text becomes a lone file-path node. An empty path stands for a failed conversion.
struct simulated_path_converter : EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL {
    std::map<std::u16string, bytes> paths;

    explicit simulated_path_converter(std::map<std::u16string, bytes> known = {});
};

struct simulated_initrd_producer : EFI_LOAD_FILE2_PROTOCOL {
    bytes content;
    uint32_t announced_size;
    uint32_t reported_size; // by the read, also when that fails

    explicit simulated_initrd_producer(bytes disk);
};

struct simulated_tpm : EFI_TCG2_PROTOCOL {
    struct log_addresses {
        uint64_t first, last;
    };
    struct measurement {
        bytes data, event;
    };
    std::map<uint32_t, log_addresses> logs; // by format
    std::vector<measurement> measurements;

    simulated_tpm();
    void set_log(uint32_t format, const bytes& earlier_entries, const bytes& last_entry);
};

struct simulated_generator : EFI_RNG_PROTOCOL {
    static bytes raw_bytes(size_t size);
    static bytes default_bytes(size_t size);

    simulated_generator();
};

using mode_info = EFI_GRAPHICS_OUTPUT_MODE_INFORMATION;
mode_info graphics_mode(uint32_t width, uint32_t height, int32_t format = 1,
                        EFI_PIXEL_BITMASK masks = {});

struct simulated_display : EFI_GRAPHICS_OUTPUT_PROTOCOL {
    std::vector<mode_info> modes;
    EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE state;

    explicit simulated_display(std::vector<mode_info> all, uint32_t current = 0,
                               bool is_console = false);
};

struct simulated_pci_device : EFI_PCI_IO_PROTOCOL {
    uint32_t bus;
    uint16_t device_class;
    uint16_t command;
    EFI_HANDLE handle;

    simulated_pci_device(uint32_t on_bus, uint16_t of_class, uint16_t with_command = 0x0107);
};

struct simulated_memory_attributes : EFI_MEMORY_ATTRIBUTE_PROTOCOL {
    uint64_t attributes;
    std::string requests; // each as "verb base length attributes;", in hexadecimal

    explicit simulated_memory_attributes(uint64_t present);
};
