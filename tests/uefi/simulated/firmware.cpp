/*
 * Holds one simulated machine behind a global pointer and runs the loader stub on it. The
 * constructor connects the services, publishes the loaded image and resets the stub's globals;
 * boot or run then drives the stub to its end. The hand-over to the kernel is a thrown boot_result
 * that run catches, so success and failure both come back as a value. Services report to enter,
 * whose log of calls a test can count afterwards.
 */
#include "tests/uefi/simulated/firmware.h"

#include "payload.h"
#include "startup_entry.h"
#include "tests/uefi/simulated/services.h"
#include "uefi/boot_options.h"
#include "uefi/console.h"
#include "uefi/entry.h"
#include "uefi/firmware.h"
#include "uefi/system_registers.h"
#include "uefi/video_options.h"
#include "uefi/volume.h"

simulated_firmware* firmware;

// What the processor, the link and the start-up path are to the stub.

uint32_t kernel_memory_size;

uint32_t read_cpsr() {
    return firmware->cpsr;
}

uint32_t read_sctlr() {
    return firmware->sctlr;
}

uint32_t read_hsctlr() {
    // The default cpsr ends in mode 0x13, so a test that gets here has to set another one first.
    EXPECT_EQ(firmware->cpsr & 0x1f, 0x1aU) << "HSCTLR is undefined outside Hyp mode";
    return firmware->hsctlr;
}

uint32_t read_id_mmfr0() {
    return firmware->id_mmfr0;
}

void stub_enter_startup(uint32_t kernel_address, const void* fdt, uint32_t fdt_size) {
    EXPECT_TRUE(firmware->has_exited);
    // Control must not come back to the stub, so the exception unwinds its frames up to run.
    throw boot_result{true, EFI_SUCCESS, kernel_address, fdt, fdt_size};
}

simulated_firmware::simulated_firmware() {
    firmware = this;
    system_table.Hdr.Signature = 0x5453595320494249;
    connect_services(system_table);
    // Has to be the first handle, since boot passes handles.front() to the stub as its image.
    add_handle(EFI_LOADED_IMAGE_PROTOCOL_GUID, &image);

    uefi_system_table = &system_table;
    log_level = 7;
    boot_option_flags = {};
    video_options = {};
    device_path_from_text = nullptr;
    kernel_memory_size = 20 * MiB;
}

simulated_firmware::~simulated_firmware() {
    EXPECT_EQ(open_objects, 0) << "a file or an event was left open";
    firmware = nullptr;
}

void simulated_firmware::set_load_options(const std::u16string& options) {
    image.LoadOptions = memory.place(utf16_bytes(options));
    // In bytes and without a terminating null: "quiet" gives 10.
    image.LoadOptionsSize = options.size() * sizeof(CHAR16);
}

simulated_handle& simulated_firmware::add_handle(const EFI_GUID& protocol, void* interface,
                                                 const bytes& device_path) {
    return handles.emplace_back(simulated_handle{device_path, {{protocol, interface}}});
}

// Replaces an entry with the same GUID, and a null table just removes it.
void simulated_firmware::set_table(const EFI_GUID& guid, void* table) {
    std::erase_if(tables, [&](const auto& entry) { return entry.VendorGuid == guid; });
    if (table != nullptr)
        tables.push_back({guid, table});
    // Both fields are refreshed each time because adding an entry may move the vector.
    system_table.ConfigurationTable = tables.data();
    system_table.NumberOfTableEntries = tables.size();
    // Counts as a change to the memory map, so a key the stub got earlier no longer matches.
    ++memory.map_key;
}

void simulated_firmware::fail(const std::string& service, EFI_STATUS status, int nth) {
    failures.push_back({service, status, nth});
}

EFI_STATUS simulated_firmware::enter(const std::string& service) {
    const bool is_runtime_service =
        service.ends_with("Variable") || service == "SetVirtualAddressMap";
    EXPECT_TRUE(!has_exited || is_runtime_service) << service << " after the exit";
    calls.push_back(service);

    EFI_STATUS status = EFI_SUCCESS;
    // Each matching plan counts down, even when another is already due, and of several due at once
    // the last planned wins. With nth = 2 the count goes to 1 and then 0, so the second call
    // fails; below zero it does not fire again.
    for (planned_failure& failure : failures) {
        if ((failure.service.empty() || failure.service == service) && --failure.calls_to_go == 0)
            status = failure.status;
    }
    return status;
}

boot_result simulated_firmware::boot() {
    // The constructor sets this for tests that run single parts of the stub. A full boot starts
    // without it, so the entry point has to store its own argument.
    uefi_system_table = nullptr;
    return run([this] { return uefi_image_entry(&handles.front(), &system_table); });
}

boot_result simulated_firmware::run(const std::function<EFI_STATUS()>& stub) {
    try {
        const EFI_STATUS status = stub();
        EXPECT_NE(status, EFI_SUCCESS) << "the stub returns only on failure";
        EXPECT_FALSE(has_exited) << "there is nothing left to return to";
        return {.reached_kernel = false, .status = status};
    } catch (const boot_result& hand_over) {
        return hand_over;
    }
}

int simulated_firmware::count(const std::string& service) const {
    return std::ranges::count(calls, service);
}

std::string simulated_firmware::console() const {
    std::string text;
    for (const std::u16string& write : console_writes) {
        for (const CHAR16 unit : write)
            text += static_cast<char>(unit);
    }
    std::erase(text, '\r');
    return text;
}

void* simulated_firmware::table(const EFI_GUID& guid) const {
    const auto entry = std::ranges::find(tables, guid, &EFI_CONFIGURATION_TABLE::VendorGuid);
    return entry != tables.end() ? entry->VendorTable : nullptr;
}

bytes simulated_firmware::record(const EFI_GUID& guid, EFI_MEMORY_TYPE type) const {
    const uint32_t address = address_of(table(guid));
    if (address == 0)
        return {};
    // Throws unless the table is exactly the start of an allocation that the stub still holds.
    const simulated_memory::block block = memory.stub_blocks().at(address);
    EXPECT_EQ(block.type, type);
    return bytes_at(address, block.size);
}

bool simulated_firmware::stub_holds_no_memory() const {
    return memory.stub_blocks().empty();
}

bytes utf16_bytes(const std::u16string& text) {
    return bytes_at(address_of(text.data()), text.size() * sizeof(CHAR16));
}

// Returns a copy, which outlives the memory it was read from.
bytes bytes_at(uint32_t address, size_t size) {
    return {pointer_to(address), pointer_to(address + size)};
}

std::string stub_says(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += "EFI stub: " + line + "\n";
    return text;
}
