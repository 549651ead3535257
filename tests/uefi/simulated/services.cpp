// A service that releases something does so even when it is made to fail: no caller could do
// anything about that failure, and the checks for leaks stay exact.

#include "tests/uefi/simulated/services.h"

#include "tests/uefi/simulated/firmware.h"

namespace {

constexpr uint32_t descriptor_version = 1;

char key_event;
char timer_event;

EFI_STATUS allocate_pages(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, UINTN pages,
                          EFI_PHYSICAL_ADDRESS* address) {
    firmware->allocation_addresses.push_back(*address);
    ENTER_SERVICE("AllocatePages");
    return firmware->memory.allocate_pages(how, type, pages, *address);
}

EFI_STATUS free_pages(EFI_PHYSICAL_ADDRESS address, UINTN pages) {
    firmware->memory.free_pages(address, pages);
    return firmware->enter("FreePages");
}

EFI_STATUS get_memory_map(UINTN* size, EFI_MEMORY_DESCRIPTOR* map, UINTN* key, UINTN* stride,
                          uint32_t* version) {
    ENTER_SERVICE("GetMemoryMap");
    std::vector<EFI_MEMORY_DESCRIPTOR> regions = firmware->memory.descriptors();
    // A stride of 0 leaves the caller no room for a map that grows.
    if (firmware->descriptor_size == 0)
        regions.resize(1);
    const uint32_t spacing =
        std::max<uint32_t>(firmware->descriptor_size, sizeof(EFI_MEMORY_DESCRIPTOR));
    const uint32_t room = std::exchange(*size, regions.size() * spacing);
    *stride = firmware->descriptor_size;
    *version = descriptor_version;
    if (room < *size)
        return EFI_BUFFER_TOO_SMALL;

    for (size_t index = 0; index < regions.size(); ++index)
        *pointer_to<EFI_MEMORY_DESCRIPTOR>(address_of(map) + index * spacing) = regions[index];
    *key = firmware->memory.map_key;
    return EFI_SUCCESS;
}

EFI_STATUS allocate_pool(EFI_MEMORY_TYPE type, UINTN size, void** buffer) {
    ENTER_SERVICE("AllocatePool");
    *buffer = firmware->memory.allocate_pool(type, size);
    return *buffer != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS free_pool(void* buffer) {
    for (const EFI_CONFIGURATION_TABLE& entry : firmware->tables)
        EXPECT_NE(entry.VendorTable, buffer) << "a table was freed while it was installed";
    firmware->memory.free_pool(buffer);
    return firmware->enter("FreePool");
}

EFI_STATUS create_event(uint32_t type, EFI_TPL tpl, void* notify, void* context, EFI_EVENT* event) {
    ENTER_SERVICE("CreateEvent");
    EXPECT_TRUE(type == 0x80000000 && tpl == 0 && notify == nullptr && context == nullptr);
    ++firmware->open_objects;
    *event = &timer_event;
    return EFI_SUCCESS;
}

EFI_STATUS set_timer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 units) {
    ENTER_SERVICE("SetTimer");
    EXPECT_TRUE(event == &timer_event && type == 2);
    firmware->timer_units = units;
    return EFI_SUCCESS;
}

EFI_STATUS wait_for_event(UINTN count, const EFI_EVENT* events, UINTN* index) {
    ENTER_SERVICE("WaitForEvent");
    *index = static_cast<UINTN>(
        std::find(events, events + count, firmware->key_is_pressed ? &key_event : &timer_event) -
        events);
    EXPECT_LT(*index, count) << "this would wait for ever";
    return EFI_SUCCESS;
}

EFI_STATUS close_event(EFI_EVENT event) {
    EXPECT_EQ(event, &timer_event);
    --firmware->open_objects;
    return firmware->enter("CloseEvent");
}

bool find_protocol(const simulated_handle& handle, const EFI_GUID& guid,
                   void** interface = nullptr) {
    for (const auto& [carried, carried_interface] : handle.protocols) {
        if (carried != guid)
            continue;
        if (interface != nullptr)
            *interface = carried_interface;
        return true;
    }
    return false;
}

EFI_STATUS handle_protocol(EFI_HANDLE handle, const EFI_GUID* guid, void** interface) {
    ENTER_SERVICE("HandleProtocol");
    const bool found = handle != nullptr &&
                       find_protocol(*static_cast<simulated_handle*>(handle), *guid, interface);
    return found ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS locate_handle(EFI_LOCATE_SEARCH_TYPE how, const EFI_GUID* guid, void* key, UINTN* size,
                         EFI_HANDLE* buffer) {
    ENTER_SERVICE("LocateHandle");
    EXPECT_TRUE(how == 2 && key == nullptr);
    std::vector<EFI_HANDLE> found;
    for (simulated_handle& handle : firmware->handles) {
        if (find_protocol(handle, *guid))
            found.push_back(&handle);
    }
    if (found.empty())
        return EFI_NOT_FOUND;
    const uint32_t room = std::exchange(*size, found.size() * sizeof(EFI_HANDLE));
    if (room < *size)
        return EFI_BUFFER_TOO_SMALL;
    std::ranges::copy(found, buffer);
    return EFI_SUCCESS;
}

EFI_STATUS locate_device_path(const EFI_GUID* guid, const EFI_DEVICE_PATH_PROTOCOL** path,
                              EFI_HANDLE* device) {
    ENTER_SERVICE("LocateDevicePath");
    const auto* const nodes = reinterpret_cast<const uint8_t*>(*path);
    for (simulated_handle& handle : firmware->handles) {
        const bytes& own = handle.device_path;
        if (!own.empty() && find_protocol(handle, *guid) &&
            std::mismatch(own.begin(), own.end(), nodes).first == own.end()) {
            *path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(nodes + own.size());
            *device = &handle;
            return EFI_SUCCESS;
        }
    }
    return EFI_NOT_FOUND;
}

EFI_STATUS locate_protocol(const EFI_GUID* guid, void* registration, void** interface) {
    ENTER_SERVICE("LocateProtocol");
    EXPECT_EQ(registration, nullptr);
    for (const simulated_handle& handle : firmware->handles) {
        if (find_protocol(handle, *guid, interface))
            return EFI_SUCCESS;
    }
    return EFI_NOT_FOUND;
}

EFI_STATUS install_configuration_table(const EFI_GUID* guid, void* table) {
    ENTER_SERVICE("InstallConfigurationTable");
    firmware->set_table(*guid, table);
    return EFI_SUCCESS;
}

EFI_STATUS exit_boot_services(EFI_HANDLE image, UINTN key) {
    ENTER_SERVICE("ExitBootServices");
    EXPECT_EQ(image, &firmware->handles.front());
    if (firmware->on_exit_attempt)
        firmware->on_exit_attempt();
    firmware->has_exited = key == firmware->memory.map_key;
    return firmware->has_exited ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS stall(UINTN microseconds) {
    ENTER_SERVICE("Stall");
    firmware->stalled_microseconds += microseconds;
    return EFI_SUCCESS;
}

EFI_STATUS disconnect_controller(EFI_HANDLE controller, EFI_HANDLE driver, EFI_HANDLE child) {
    ENTER_SERVICE("DisconnectController");
    EXPECT_TRUE(driver == nullptr && child == nullptr);
    firmware->disconnected.push_back(controller);
    ++firmware->memory.map_key;
    return EFI_SUCCESS;
}

EFI_STATUS set_virtual_address_map(UINTN size, UINTN stride, uint32_t version,
                                   EFI_MEMORY_DESCRIPTOR* map) {
    ENTER_SERVICE("SetVirtualAddressMap");
    EXPECT_TRUE(firmware->has_exited && stride == firmware->descriptor_size &&
                version == descriptor_version);
    firmware->virtual_map.emplace();
    for (uint32_t offset = 0; offset < size; offset += stride)
        firmware->virtual_map->push_back(
            *pointer_to<EFI_MEMORY_DESCRIPTOR>(address_of(map) + offset));
    return EFI_SUCCESS;
}

EFI_STATUS get_variable(const CHAR16* name, const EFI_GUID* vendor, uint32_t* attributes,
                        UINTN* size, void* data) {
    ENTER_SERVICE("GetVariable");
    const auto found = firmware->variables.find(name);
    if (found == firmware->variables.end() || found->second.vendor != *vendor)
        return EFI_NOT_FOUND;
    const simulated_variable& variable = found->second;
    if (std::exchange(*size, variable.value.size()) < variable.value.size())
        return EFI_BUFFER_TOO_SMALL;
    std::ranges::copy(variable.value, static_cast<uint8_t*>(data));
    if (attributes != nullptr)
        *attributes = variable.attributes;
    return EFI_SUCCESS;
}

EFI_STATUS set_variable(const CHAR16* name, const EFI_GUID* vendor, uint32_t attributes, UINTN size,
                        const void* data) {
    ENTER_SERVICE("SetVariable");
    EXPECT_TRUE(attributes == 0 && size == 0 && data == nullptr) << "the stub only deletes";
    EXPECT_EQ(firmware->variables.at(name).vendor, *vendor);
    firmware->variables.erase(name);
    return EFI_SUCCESS;
}

// Printing can allocate in a real firmware.
EFI_STATUS output_string(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* /*console*/, const CHAR16* text) {
    ENTER_SERVICE("OutputString");
    firmware->console_writes.emplace_back(text);
    ++firmware->memory.map_key;
    return EFI_SUCCESS;
}

EFI_STATUS read_key_stroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* /*keyboard*/, EFI_INPUT_KEY* key) {
    ENTER_SERVICE("ReadKeyStroke");
    *key = {.UnicodeChar = ' '};
    return std::exchange(firmware->key_is_pressed, false) ? EFI_SUCCESS : EFI_NOT_READY;
}

EFI_BOOT_SERVICES boot_services = {
    .AllocatePages = allocate_pages,
    .FreePages = free_pages,
    .GetMemoryMap = get_memory_map,
    .AllocatePool = allocate_pool,
    .FreePool = free_pool,
    .CreateEvent = create_event,
    .SetTimer = set_timer,
    .WaitForEvent = wait_for_event,
    .CloseEvent = close_event,
    .HandleProtocol = handle_protocol,
    .LocateHandle = locate_handle,
    .LocateDevicePath = locate_device_path,
    .InstallConfigurationTable = install_configuration_table,
    .ExitBootServices = exit_boot_services,
    .Stall = stall,
    .DisconnectController = disconnect_controller,
    .LocateProtocol = locate_protocol,
};

EFI_RUNTIME_SERVICES runtime_services = {
    .SetVirtualAddressMap = set_virtual_address_map,
    .GetVariable = get_variable,
    .SetVariable = set_variable,
};

EFI_SIMPLE_TEXT_INPUT_PROTOCOL keyboard = {.ReadKeyStroke = read_key_stroke,
                                           .WaitForKey = &key_event};
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL console = {.OutputString = output_string};

} // namespace

void connect_services(EFI_SYSTEM_TABLE& system_table) {
    system_table.ConIn = &keyboard;
    system_table.ConOut = &console;
    system_table.RuntimeServices = &runtime_services;
    system_table.BootServices = &boot_services;
}
