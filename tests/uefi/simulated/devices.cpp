/*
 * Plays the firmware's side of the optional UEFI protocols. A constructor fills in the protocol's
 * function pointers and registers the object by address through add_handle, so a
 * simulated_firmware has to exist first and the object has to stay in place while the stub may
 * call it. A function that needs its object's state casts the protocol pointer it was called with
 * back to the derived type. Calls pass through firmware->enter, which records them and may return
 * a planned failure, and what the stub asked for is kept in the objects for the test to look at.
 */
#include "tests/uefi/simulated/devices.h"

#include "tests/support/commands.h"

namespace {

// A volume's root, or a file in it. Using one after Close is a use after free.
struct open_file : EFI_FILE_PROTOCOL {
    // Not owned. The volume has to outlive the handles opened on it.
    simulated_volume* volume;
    std::u16string name;
    // Stays within the file's size, because read_from advances it by no more than what is left.
    // The unsigned subtraction there relies on this.
    size_t position;
};

EFI_FILE_PROTOCOL* open_handle(simulated_volume* volume, const std::u16string& name);

EFI_STATUS open_in(EFI_FILE_PROTOCOL* root, EFI_FILE_PROTOCOL** file, const CHAR16* name,
                   UINT64 mode, UINT64 attributes) {
    ENTER_SERVICE("Open");
    EXPECT_TRUE(mode == 1 && attributes == 0);
    simulated_volume* const volume = static_cast<open_file*>(root)->volume;
    // The name is looked up as it stands, without case folding and without regard to the handle's
    // own name, so a key in files must be spelled just as the stub asks for it.
    if (!volume->files.contains(name))
        return EFI_NOT_FOUND;
    *file = open_handle(volume, name);
    return EFI_SUCCESS;
}

EFI_STATUS close_file(EFI_FILE_PROTOCOL* file) {
    delete static_cast<open_file*>(file);
    --firmware->open_objects;
    // A planned failure comes last: the handle is gone and the count has dropped whatever status
    // Close returns.
    return firmware->enter("Close");
}

EFI_STATUS read_from(EFI_FILE_PROTOCOL* handle, UINTN* size, void* buffer) {
    ENTER_SERVICE("Read");
    open_file& file = *static_cast<open_file*>(handle);
    const bytes& content = file.volume->files.at(file.name);
    // A read stops at the smallest of the request, the rest of the file and longest_read. With the
    // limit at 3000 and a large enough buffer, a file of 7000 bytes arrives as 3000, 3000, 1000
    // and then 0 at the end.
    const size_t count =
        std::min({*size, content.size() - file.position, file.volume->longest_read});
    std::copy_n(content.data() + file.position, count, static_cast<uint8_t*>(buffer));
    // Moves by what was really copied. Only the size reported to the stub is raised by
    // overstated_by.
    file.position += count;
    *size = count + file.volume->overstated_by;
    return EFI_SUCCESS;
}

EFI_STATUS get_info(EFI_FILE_PROTOCOL* handle, const EFI_GUID* type, UINTN* size, void* buffer) {
    ENTER_SERVICE("GetInfo");
    EXPECT_TRUE(*type == EFI_FILE_INFO_ID && *size == 592);
    const open_file& file = *static_cast<open_file*>(handle);
    const auto& claimed = file.volume->claimed_sizes;
    // Dirt goes in first so that the fields not set below cannot pass for zeros.
    memset(buffer, simulated_memory::dirt, *size);
    // A claimed size wins over the true one, so the length announced here can differ from what the
    // reads deliver.
    static_cast<EFI_FILE_INFO*>(buffer)->FileSize = claimed.contains(file.name)
                                                        ? claimed.at(file.name)
                                                        : file.volume->files.at(file.name).size();
    // A plain file has every other attribute.
    static_cast<EFI_FILE_INFO*>(buffer)->Attribute =
        file.volume->folders.contains(file.name) ? 0x10 : 0x27;
    return EFI_SUCCESS;
}

// The object counts as open until close_file deletes it, and the firmware's destructor expects
// that count to be back at zero.
EFI_FILE_PROTOCOL* open_handle(simulated_volume* volume, const std::u16string& name) {
    ++firmware->open_objects;
    return new open_file{
        {.Open = open_in, .Close = close_file, .Read = read_from, .GetInfo = get_info},
        volume,
        name,
        0};
}

// Appends one entry to the requests, in call order. A request that is made to fail leaves no
// entry, as ENTER_SERVICE returns before the append.
EFI_STATUS note_attribute_request(EFI_MEMORY_ATTRIBUTE_PROTOCOL* self, const std::string& verb,
                                  uint64_t base, uint64_t length, uint64_t attributes) {
    ENTER_SERVICE(verb + "MemoryAttributes");
    static_cast<simulated_memory_attributes*>(self)->requests +=
        verb + " " + hex(base) + " " + hex(length) + " " + hex(attributes) + ";";
    return EFI_SUCCESS;
}

// The converter's one function is not told which converter it belongs to.
simulated_path_converter* converter;

} // namespace

// The length field covers the four bytes of header and the terminating null: "ab" becomes 6 bytes
// of text and a length of 10. No end node is added, so the caller has to join one on where a
// complete path is needed.
bytes file_path_node(const std::u16string& path) {
    const bytes text = utf16_bytes(path + u'\0');
    return join(bytes{4, 4}, static_cast<uint16_t>(4 + text.size()), text);
}

simulated_volume::simulated_volume(std::map<std::u16string, bytes> content,
                                   const bytes& device_path)
    : files(std::move(content)) {
    OpenVolume = [](EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* self, EFI_FILE_PROTOCOL** root) {
        ENTER_SERVICE("OpenVolume");
        *root = open_handle(static_cast<simulated_volume*>(self), u"\\");
        return EFI_SUCCESS;
    };
    // The handles are in a std::list, so this reference, and the address stored in DeviceHandle,
    // stay good when more handles are added.
    simulated_handle& handle = firmware->add_handle(guid, this, device_path);
    if (device_path.empty())
        firmware->image.DeviceHandle = &handle;
}

simulated_path_converter::simulated_path_converter(std::map<std::u16string, bytes> known)
    : paths(std::move(known)) {
    // The converter made last answers the calls of them all, since the pointer is simply
    // overwritten.
    converter = this;
    ConvertTextToDevicePath = [](const CHAR16* text) -> EFI_DEVICE_PATH_PROTOCOL* {
        const bytes nodes = converter->paths.contains(text) ? converter->paths[text]
                                                            : join(file_path_node(text), end_node);
        if (firmware->enter("ConvertTextToDevicePath") != EFI_SUCCESS || nodes.empty())
            return nullptr;
        // Placed as the stub's own pool memory: the stub has to free it, and stub_holds_no_memory
        // is false until it does.
        return static_cast<EFI_DEVICE_PATH_PROTOCOL*>(firmware->memory.place(nodes, true));
    };
    firmware->add_handle(guid, this);
}

simulated_initrd_producer::simulated_initrd_producer(bytes disk)
    : content(std::move(disk)), announced_size(content.size()), reported_size(content.size()) {
    LoadFile = [](EFI_LOAD_FILE2_PROTOCOL* self, const EFI_DEVICE_PATH_PROTOCOL* path,
                  BOOLEAN boot_policy, UINTN* size, void* buffer) {
        const auto& producer = *static_cast<simulated_initrd_producer*>(self);
        EXPECT_TRUE(bytes_at(address_of(path), 4) == end_node && !boot_policy);
        // The stub is held to two steps: a call with no buffer and a size of 0 to learn the size,
        // then one with a buffer of exactly the announced size.
        EXPECT_EQ(*size, buffer == nullptr ? 0 : producer.announced_size);
        *size = buffer == nullptr ? producer.announced_size : producer.reported_size;
        ENTER_SERVICE("LoadFile");
        if (buffer == nullptr)
            return EFI_BUFFER_TOO_SMALL;
        // Copies the whole content whatever reported_size says, so a buffer of announced_size
        // bytes has to hold it all.
        std::ranges::copy(producer.content, static_cast<uint8_t*>(buffer));
        return EFI_SUCCESS;
    };
    firmware->add_handle(guid, this, {4,    3,    20,   0,    0x27, 0xe4, 0x68, 0x55, 0xfc, 0x68,
                                      0x3d, 0x4f, 0xac, 0x74, 0xca, 0x55, 0x52, 0x31, 0xcc, 0x68});
}

simulated_tpm::simulated_tpm() {
    GetEventLog = [](EFI_TCG2_PROTOCOL* self, uint32_t format, EFI_PHYSICAL_ADDRESS* first,
                     EFI_PHYSICAL_ADDRESS* last, BOOLEAN* truncated) {
        ENTER_SERVICE("GetEventLog");
        const auto& kept = static_cast<simulated_tpm*>(self)->logs;
        // Only formats given to set_log have a log; a request for another one is refused, which
        // lets a test offer any choice of formats.
        if (!kept.contains(format))
            return EFI_INVALID_PARAMETER;
        *first = kept.at(format).first;
        *last = kept.at(format).last;
        *truncated = false;
        return EFI_SUCCESS;
    };
    HashLogExtendEvent = [](EFI_TCG2_PROTOCOL* self, uint64_t flags, uint64_t data, uint64_t size,
                            EFI_TCG2_EVENT* event) {
        ENTER_SERVICE("HashLogExtendEvent");
        // Addresses are 32 bits wide here, so both values must fit before they are narrowed below.
        EXPECT_TRUE(flags == 0 && data <= UINT32_MAX && size <= UINT32_MAX);
        // Both parts are copied, as the stub may free or reuse its buffers once the call is over.
        static_cast<simulated_tpm*>(self)->measurements.push_back(
            {bytes_at(static_cast<uint32_t>(data), static_cast<size_t>(size)),
             bytes_at(address_of(event), event->Size)});
        return EFI_SUCCESS;
    };
    firmware->add_handle(guid, this);
}

// At an odd address, as entries may be.
void simulated_tpm::set_log(uint32_t format, const bytes& earlier_entries,
                            const bytes& last_entry) {
    // Pool data starts at a multiple of 8, so skipping the one filler byte gives an odd address.
    const uint32_t first =
        address_of(firmware->memory.place(join(bytes{0}, earlier_entries, last_entry))) + 1;
    // The last entry begins right after the earlier ones: with first at 0x1009 and 40 bytes before
    // it, last is 0x1031. Without a last entry, last is 0.
    logs[format] = {first, last_entry.empty() ? 0 : first + earlier_entries.size()};
}

// Static, like default_bytes, so that a test can work out the bytes to expect. The differing
// second argument tells an answer to a raw request from one where no algorithm was named.
bytes simulated_generator::raw_bytes(size_t size) {
    return pattern(size, 101);
}

bytes simulated_generator::default_bytes(size_t size) {
    return pattern(size, 102);
}

simulated_generator::simulated_generator() {
    GetRNG = [](EFI_RNG_PROTOCOL*, const EFI_GUID* algorithm, UINTN size, uint8_t* value) {
        ENTER_SERVICE("GetRNG");
        EXPECT_TRUE(algorithm == nullptr || *algorithm == EFI_RNG_ALGORITHM_RAW);
        std::ranges::copy(algorithm != nullptr ? raw_bytes(size) : default_bytes(size), value);
        return EFI_SUCCESS;
    };
    firmware->add_handle(guid, this);
}

// Lines are longer than the picture is wide.
mode_info graphics_mode(uint32_t width, uint32_t height, int32_t format, EFI_PIXEL_BITMASK masks) {
    // A width of 800 gives lines of 808 pixels, so drawing that steps by the width instead of the
    // line length lands in the wrong place.
    return {0, width, height, static_cast<EFI_GRAPHICS_PIXEL_FORMAT>(format), masks, width + 8};
}

// The modes are declared before state, so they are in place when state takes their number and the
// address of the current one. That address points into the vector, which therefore must not grow
// later. A current mode out of range throws.
simulated_display::simulated_display(std::vector<mode_info> all, uint32_t current, bool is_console)
    : modes(std::move(all)), state{modes.size(),      current,    &modes.at(current),
                                   sizeof(mode_info), 0x90000000, 0} {
    Mode = &state;
    // Each query hands out a new pool copy that the stub has to free, unlike Mode->Info, which
    // points into the modes themselves.
    QueryMode = [](EFI_GRAPHICS_OUTPUT_PROTOCOL* self, uint32_t mode, UINTN* size,
                   mode_info** info) {
        ENTER_SERVICE("QueryMode");
        *size = sizeof(mode_info);
        *info = static_cast<mode_info*>(firmware->memory.place(
            join(static_cast<simulated_display*>(self)->modes.at(mode)), true));
        return EFI_SUCCESS;
    };
    SetMode = [](EFI_GRAPHICS_OUTPUT_PROTOCOL* self, uint32_t mode) {
        ENTER_SERVICE("SetMode");
        self->Mode->Mode = mode;
        self->Mode->Info = &static_cast<simulated_display*>(self)->modes.at(mode);
        return EFI_SUCCESS;
    };
    simulated_handle& handle = firmware->add_handle(guid, this);
    // The mark is the mere presence of the protocol on the handle; its interface is null.
    if (is_console)
        handle.protocols.emplace_back(EFI_CONSOLE_OUT_DEVICE_GUID, nullptr);
}

simulated_pci_device::simulated_pci_device(uint32_t on_bus, uint16_t of_class,
                                           uint16_t with_command)
    : bus(on_bus), device_class(of_class), command(with_command),
      handle(&firmware->add_handle(guid, this)) {
    Pci.Read = [](EFI_PCI_IO_PROTOCOL* self, EFI_PCI_IO_PROTOCOL_WIDTH width, uint32_t offset,
                  UINTN count, void* value) {
        ENTER_SERVICE("Pci.Read");
        // Two 16-bit registers can be read, the command at 0x04 and the class at 0x0a. Any other
        // access fails the test.
        EXPECT_TRUE(width == 1 && count == 1 && (offset == 0x04 || offset == 0x0a));
        const auto& device = *static_cast<simulated_pci_device*>(self);
        *static_cast<uint16_t*>(value) = offset == 0x04 ? device.command : device.device_class;
        return EFI_SUCCESS;
    };
    Pci.Write = [](EFI_PCI_IO_PROTOCOL* self, EFI_PCI_IO_PROTOCOL_WIDTH width, uint32_t offset,
                   UINTN count, void* value) {
        ENTER_SERVICE("Pci.Write");
        EXPECT_TRUE(width == 1 && count == 1 && offset == 0x04);
        // Kept in the object, so a later read returns it and a test can compare it with the value
        // it started from.
        static_cast<simulated_pci_device*>(self)->command = *static_cast<uint16_t*>(value);
        return EFI_SUCCESS;
    };
    GetLocation = [](EFI_PCI_IO_PROTOCOL* self, UINTN* segment, UINTN* bus_number, UINTN* device,
                     UINTN* function) {
        ENTER_SERVICE("GetLocation");
        *segment = *device = *function = 1;
        *bus_number = static_cast<simulated_pci_device*>(self)->bus;
        return EFI_SUCCESS;
    };
}

// Set and Clear are recorded but do not change the attributes, so a later Get still reports the
// value given here.
simulated_memory_attributes::simulated_memory_attributes(uint64_t present) : attributes(present) {
    GetMemoryAttributes = [](EFI_MEMORY_ATTRIBUTE_PROTOCOL* self, uint64_t base, uint64_t length,
                             UINT64* found) {
        *found = static_cast<simulated_memory_attributes*>(self)->attributes;
        return note_attribute_request(self, "Get", base, length, *found);
    };
    SetMemoryAttributes = [](EFI_MEMORY_ATTRIBUTE_PROTOCOL* self, uint64_t base, uint64_t length,
                             uint64_t mask) {
        return note_attribute_request(self, "Set", base, length, mask);
    };
    ClearMemoryAttributes = [](EFI_MEMORY_ATTRIBUTE_PROTOCOL* self, uint64_t base, uint64_t length,
                               uint64_t mask) {
        return note_attribute_request(self, "Clear", base, length, mask);
    };
    firmware->add_handle(guid, this);
}
