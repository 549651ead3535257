// A small, strict UEFI firmware on which the loader stub's own sources run. Making one resets the
// stub's variables, as loading the image would. Any call can be made to fail.
#pragma once

#include "efi/protocols.h"
#include "kernel_tables.h"
#include "tests/support/raw_bytes.h"
#include "tests/uefi/simulated/memory.h"

#include <functional>
#include <gmock/gmock.h>
#include <list>
#include <optional>

// Starts a service that does nothing when it is made to fail.
#define ENTER_SERVICE(name)                                                                        \
    if (const EFI_STATUS injected = firmware->enter(name); injected != EFI_SUCCESS)                \
    return injected

struct simulated_handle {
    bytes device_path; // without an end node
    std::vector<std::pair<EFI_GUID, void*>> protocols;
};

struct simulated_variable {
    EFI_GUID vendor;
    bytes value;
    uint32_t attributes = 0;
};

struct boot_result {
    bool reached_kernel;
    EFI_STATUS status; // when it did not
    uint32_t kernel_address;
    const void* fdt;
    uint32_t fdt_size;
};

struct simulated_firmware {
    simulated_memory memory;
    EFI_SYSTEM_TABLE system_table = {};
    EFI_LOADED_IMAGE_PROTOCOL image = {};
    std::list<simulated_handle> handles;
    std::vector<EFI_CONFIGURATION_TABLE> tables;
    std::map<std::u16string, simulated_variable> variables;

    // The processor.
    uint32_t cpsr = 0x60000153;
    uint32_t sctlr = 0x00c5187d;
    uint32_t hsctlr = 0x30c5183d;
    uint32_t id_mmfr0 = 0x10201105;

    // Habits.
    uint32_t descriptor_size = 48;
    bool key_is_pressed = false;
    std::function<void()> on_exit_attempt;

    // What the stub did.
    std::vector<std::string> calls;
    std::vector<std::u16string> console_writes;
    std::vector<uint64_t> allocation_addresses; // as passed to AllocatePages
    std::vector<EFI_HANDLE> disconnected;
    std::optional<std::vector<EFI_MEMORY_DESCRIPTOR>> virtual_map;
    uint64_t timer_units = 0;
    uint64_t stalled_microseconds = 0;
    int open_objects = 0; // files and events
    bool has_exited = false;

    simulated_firmware();
    simulated_firmware(const simulated_firmware&) = delete;
    simulated_firmware& operator=(const simulated_firmware&) = delete;
    ~simulated_firmware();

    void set_load_options(const std::u16string& options);
    simulated_handle& add_handle(const EFI_GUID& protocol, void* interface,
                                 const bytes& device_path = {});
    void set_table(const EFI_GUID& guid, void* table);

    // Makes the nth call of a service fail, counted from now; with no name, the nth of all calls.
    void fail(const std::string& service, EFI_STATUS status = EFI_DEVICE_ERROR, int nth = 1);
    // Notes a call, and returns the failure that is due or EFI_SUCCESS.
    EFI_STATUS enter(const std::string& service);

    boot_result boot();
    boot_result run(const std::function<EFI_STATUS()>& stub);

    int count(const std::string& service) const;
    // Everything printed, for ASCII and with plain line feeds.
    std::string console() const;
    void* table(const EFI_GUID& guid) const;
    // The whole allocation of a table that the stub installed, which must be of this type.
    bytes record(const EFI_GUID& guid, EFI_MEMORY_TYPE type) const;
    bool stub_holds_no_memory() const;

private:
    struct planned_failure {
        std::string service;
        EFI_STATUS status;
        int calls_to_go;
    };
    std::vector<planned_failure> failures;
};

// The one that exists.
extern simulated_firmware* firmware;

bytes utf16_bytes(const std::u16string& text);
bytes bytes_at(uint32_t address, size_t size);

// The console's form of levelled messages, one for each line.
std::string stub_says(const std::vector<std::string>& lines);
