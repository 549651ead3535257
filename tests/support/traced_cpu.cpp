/*
 * Runs ARM code under Unicorn and models caches, CP15 and Hyp mode around it. run starts the
 * engine, whose hooks lead instructions to step, data accesses to access and the first touch of a
 * section to byte_at, which maps it. Writes mark words as stale for the instruction cache and
 * perhaps dirty in the data cache, CP15 operations take the marks away, and check_fetch objects to
 * code that still bears them. Faults found in the hooks are kept as text, and run throws them once
 * the engine has stopped.
 */
#include "tests/support/traced_cpu.h"

#include "tests/support/commands.h"

#include <algorithm>

namespace {

constexpr uint32_t section_size = 1 << 20;
constexpr uint32_t line_size = 64;
constexpr uint32_t serial_port = 0x09000000;
constexpr uint64_t most_steps = 50'000'000;

constexpr uint32_t mmu_on = 1;
constexpr uint32_t mmu_and_cache_on = 5;
constexpr uint32_t flag_bits = 0xf0000000;

constexpr uint32_t branch_to_self = 0xeafffffe;
constexpr uint32_t isb = 0xf57ff06f;
constexpr uint32_t hvc_0 = 0xe1400070;
constexpr uint32_t eret = 0xe160006e;

// count must stay below 32, as the shift is undefined from there on. Bits 28 to 31 of 0xe1400070
// give 0xe.
uint32_t bits(uint32_t word, int lowest, int count) {
    return (word >> lowest) & ((1U << count) - 1);
}

// Unicorn numbers R0 to R12 in a row, but SP, LR and PC stand elsewhere in its list and need cases
// of their own.
int unicorn_register(int number) {
    if (number == traced_cpu::sp)
        return UC_ARM_REG_SP;
    if (number == traced_cpu::lr)
        return UC_ARM_REG_LR;
    return number == traced_cpu::pc ? UC_ARM_REG_PC : UC_ARM_REG_R0 + number;
}

uint32_t read_register(uc_engine* engine, int name) {
    uint32_t value = 0;
    uc_reg_read(engine, name, &value);
    return value;
}

// The set is sorted, so the first word at or after the rounded address decides. Rounding down
// catches a range that starts within a word: for one byte at 0x1002 the search starts at 0x1000,
// and a mark there counts because it is below 0x1003.
bool holds_any(const std::set<uint32_t>& words, uint32_t address, size_t size) {
    const auto first = words.lower_bound(address & ~3U);
    return first != words.end() && *first < address + size;
}

} // namespace

// The value of SCTLR has bits 0 and 2 clear, so the model starts with the MMU and the data cache
// off.
traced_cpu::traced_cpu()
    : registers{{cp15::midr, 0x412fc0f1},
                {cp15::ctr, 0x8444c004},
                {cp15::id_mmfr0, 0x10201105},
                {cp15::sctlr, 0x00c50078}} {
    if (uc_open(UC_ARCH_ARM, UC_MODE_ARM, &engine) != UC_ERR_OK)
        throw std::runtime_error("cannot start Unicorn");

    // The callbacks capture nothing, which lets them become plain C function pointers. The object
    // reaches them as the user data given to uc_hook_add.
    const uc_cb_hookcode_t on_code = [](uc_engine*, uint64_t address, uint32_t, void* cpu) {
        static_cast<traced_cpu*>(cpu)->step(static_cast<uint32_t>(address));
    };
    const uc_cb_hookmem_t on_access = [](uc_engine*, uc_mem_type type, uint64_t address, int size,
                                         int64_t value, void* cpu) {
        static_cast<traced_cpu*>(cpu)->access(type == UC_MEM_WRITE, static_cast<uint32_t>(address),
                                              static_cast<uint32_t>(size),
                                              static_cast<uint32_t>(value));
    };
    const uc_cb_eventmem_t on_unmapped = [](uc_engine*, uc_mem_type, uint64_t address, int, int64_t,
                                            void* cpu) {
        static_cast<traced_cpu*>(cpu)->byte_at(static_cast<uint32_t>(address));
        // True tells Unicorn to try the access again, now that byte_at has mapped the section.
        return true;
    };
    const auto add_hook = [this](int events, auto callback) {
        uc_hook hook = 0;
        // A range whose begin lies above its end makes the hook apply to all addresses.
        uc_hook_add(engine, &hook, events, reinterpret_cast<void*>(callback), this, 1, 0);
    };
    add_hook(UC_HOOK_CODE, on_code);
    add_hook(UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, on_access);
    add_hook(UC_HOOK_MEM_UNMAPPED, on_unmapped);
}

traced_cpu::~traced_cpu() {
    // The body runs before the members are destroyed, so the engine is gone before the sections
    // whose memory it uses.
    uc_close(engine);
}

// An empty entry means that the section has not been touched yet. Unicorn works directly on the
// vector's memory, so a section must not be resized once it is mapped. Adding others is harmless,
// as a map leaves its elements in place.
uint8_t& traced_cpu::byte_at(uint32_t address) {
    const uint32_t base = address - address % section_size;
    bytes& section = sections[base];
    if (section.empty()) {
        section.assign(section_size, 0xa5);
        uc_mem_map_ptr(engine, base, section_size, UC_PROT_ALL, section.data());
    }
    return section[address - base];
}

// Writes past the hooks and so leaves no marks: loaded code may run at once.
void traced_cpu::load(uint32_t address, const bytes& content) {
    for (const uint8_t byte : content)
        byte_at(address++) = byte;
}

bytes traced_cpu::read(uint32_t address, size_t size) {
    bytes content(size);
    for (uint8_t& byte : content)
        byte = byte_at(address++);
    return content;
}

uint32_t traced_cpu::word(uint32_t address) {
    // Rounding down keeps the four bytes within one section.
    return reinterpret_cast<const uint32_t&>(byte_at(address & ~3U));
}

uint32_t traced_cpu::reg(int number) const {
    return read_register(engine, unicorn_register(number));
}

void traced_cpu::set_reg(int number, uint32_t value) {
    uc_reg_write(engine, unicorn_register(number), &value);
}

bool traced_cpu::in_thumb_state() const {
    return bits(read_register(engine, UC_ARM_REG_CPSR), 5, 1) != 0;
}

// Marks the words as dirty but not as stale, so they may run with the MMU on and are refused with
// it off. The address must be a multiple of 4, since check_fetch looks words up by their aligned
// address.
void traced_cpu::keep_in_data_cache(uint32_t address, size_t size) {
    for (uint32_t offset = 0; offset < size; offset += 4)
        dirty_words.insert(address + offset);
}

bool traced_cpu::is_clean(uint32_t address, size_t size) const {
    return !holds_any(dirty_words, address, size) && !holds_any(stale_words, address, size);
}

size_t traced_cpu::dirty_word_count() const {
    return dirty_words.size();
}

// Neither fault nor steps is reset here. After a fault each later run throws again, and the step
// limit covers the whole life of the object.
bool traced_cpu::run(uint32_t start, uint32_t stop, std::optional<uint32_t> instruction) {
    stop_address = stop;
    stop_instruction = instruction;
    arrived = halted = false;
    byte_at(stop);
    // The end address is only a formality. The engine is stopped from step, or by a fault.
    const uc_err error = uc_emu_start(engine, start, UINT32_MAX, 0, 0);
    // With no reason noted by the hooks, Unicorn stopped by itself, and its own error becomes the
    // fault.
    if (fault.empty() && !halted && !arrived)
        fault = std::string(uc_strerror(error)) + " at 0x" + hex(reg(pc));
    if (!fault.empty())
        throw std::runtime_error(fault);
    return arrived;
}

bool traced_cpu::call(uint32_t routine) {
    // The routine's return leads to the stop address, so a normal return gives true.
    set_reg(lr, return_address);
    return run(routine, return_address);
}

uint32_t traced_cpu::control_register() {
    // A register that was not set is created as 0, which reads as MMU off.
    return registers[in_hyp_mode ? cp15::hsctlr : cp15::sctlr];
}

void traced_cpu::stop_with_fault(const std::string& what) {
    // The first fault is the one to report, as the hook goes on after the stop request and may
    // find others.
    if (fault.empty())
        fault = what;
    uc_emu_stop(engine);
}

void traced_cpu::step(uint32_t address) {
    const uint32_t instruction = word(address);
    // Without a stop instruction value_or yields the current one, so the address alone decides.
    // With one, passing the address earlier, while other code stands there, does not count.
    arrived = address == stop_address && stop_instruction.value_or(instruction) == instruction;
    if (arrived) {
        // Returns before the checks, so the instruction at the stop address is neither checked nor
        // counted.
        uc_emu_stop(engine);
        return;
    }

    if (checks_fetches)
        check_fetch(address);
    if (on_instruction)
        on_instruction(address);
    if (++steps > most_steps)
        stop_with_fault("no end in sight at 0x" + hex(address));

    halted = instruction == branch_to_self;
    if (halted)
        uc_emu_stop(engine);
    else if (fault.empty())
        play_system_instruction(address, instruction);
}

void traced_cpu::check_fetch(uint32_t address) {
    const bool has_mmu = (control_register() & mmu_on) != 0;
    // With the MMU off, fetches go past the data cache to memory, so a dirty word is wrong there
    // too. With it on, only stale words are refused.
    if (stale_words.contains(address) || (!has_mmu && dirty_words.contains(address)))
        stop_with_fault("the code at 0x" + hex(address) + " runs before it is cleaned");

    // TTBR0 has no entry at the start, so its presence means that the code has set a table.
    if (has_mmu && !in_hyp_mode && registers.contains(cp15::ttbr0)) {
        constexpr uint32_t base_xn_and_type = 0xfff00013;
        // The table has one word per MiB. For 0x40212345 the index is 0x402 and the entry lies
        // 0x1008 bytes into the table. It must hold base 0x40200000, type 2 for a section and a
        // clear execute-never bit, so code has to be mapped to its own address.
        const uint32_t entry = word(registers[cp15::ttbr0] + address / section_size * 4);
        if ((entry & base_xn_and_type) != (address - address % section_size) + 2)
            stop_with_fault("the code at 0x" + hex(address) + " is mapped by 0x" + hex(entry));
    }
}

void traced_cpu::access(bool is_write, uint32_t address, uint32_t size, uint32_t value) {
    // Accesses of 8 bytes need only word alignment: size 8 at 0x1004 passes, size 4 at 0x1002 does
    // not.
    if (address % std::min(size, 4U) != 0)
        stop_with_fault("unaligned access to 0x" + hex(address));
    if (!is_write) {
        if (on_read)
            on_read(address);
        return;
    }

    if (on_write)
        on_write(address, value);
    // Output to the serial port is collected and leaves no cache marks.
    if (address == serial_port) {
        serial_output += static_cast<char>(value);
        return;
    }
    for (uint32_t offset = 0; offset < size; offset += 4) {
        // Any write to memory may leave an old copy in the instruction cache. The new value stays
        // behind in the data cache only if both MMU and cache are on. A byte at 0x1003 marks the
        // word at 0x1000.
        stale_words.insert((address + offset) & ~3U);
        if ((control_register() & mmu_and_cache_on) == mmu_and_cache_on)
            dirty_words.insert((address + offset) & ~3U);
    }
}

bool traced_cpu::condition_holds(uint32_t instruction) const {
    const uint32_t cpsr = read_register(engine, UC_ARM_REG_CPSR);
    const bool n = bits(cpsr, 31, 1) != 0;
    const bool z = bits(cpsr, 30, 1) != 0;
    const bool c = bits(cpsr, 29, 1) != 0;
    const bool v = bits(cpsr, 28, 1) != 0;
    // Conditions come in pairs: the upper three bits choose the test and the lowest one inverts
    // it. EQ is 0 and NE is 1, so both use z. Code 14 holds in every case and 15 in none.
    const bool even_conditions[] = {z, c, n, v, c && !z, n == v, !z && n == v, true};
    return even_conditions[bits(instruction, 29, 3)] != (bits(instruction, 28, 1) != 0);
}

void traced_cpu::play_cp15(uint32_t instruction) {
    const uint32_t opc1 = bits(instruction, 21, 3);
    // Builds the same form as the names in cp15, with opc1 in front only if it is not 0, as in
    // "4:c1,c0,0".
    const std::string name = (opc1 != 0 ? std::to_string(opc1) + ":c" : "c") +
                             std::to_string(bits(instruction, 16, 4)) + ",c" +
                             std::to_string(bits(instruction, 0, 4)) + "," +
                             std::to_string(bits(instruction, 5, 3));
    const auto operand = static_cast<int>(bits(instruction, 12, 4));

    // Bit 20 is clear for a write to CP15 and set for a read.
    if (bits(instruction, 20, 1) == 0) {
        const uint32_t value = registers[name] = reg(operand);
        trace += name + "=" + hex(value) + " ";
        if (name == cp15::clean_line) {
            // Cleans the 64-byte line around the address: 0x1234 clears the marks from 0x1200 to
            // 0x123f. The stale marks stay until the instruction cache is invalidated.
            const uint32_t line = value - value % line_size;
            dirty_words.erase(dirty_words.lower_bound(line),
                              dirty_words.upper_bound(line + line_size - 1));
        }
        // What is still dirty would be fetched stale again.
        if (name == "c7,c5,0")
            std::erase_if(stale_words,
                          [this](uint32_t stale) { return !dirty_words.contains(stale); });
        return;
    }

    // A read must not create an entry, because check_fetch takes the presence of TTBR0 as a sign.
    // Unknown registers read as 0.
    uint32_t value = registers.contains(name) ? registers[name] : 0;
    // Queued answers let a register change from read to read. Once they are used up, the kept
    // value returns.
    if (!answers[name].empty()) {
        value = answers[name].front();
        answers[name].pop_front();
    }
    // A read into r15 sets the condition flags and leaves the PC alone: 0x40000000 sets Z and
    // clears the other three.
    if (operand == pc) {
        const uint32_t cpsr =
            (read_register(engine, UC_ARM_REG_CPSR) & ~flag_bits) | (value & flag_bits);
        uc_reg_write(engine, UC_ARM_REG_CPSR, &cpsr);
    } else {
        set_reg(operand, value);
    }
}

// Unicorn stays in SVC mode throughout. Hyp mode is only what the code is told.
void traced_cpu::play_system_instruction(uint32_t address, uint32_t instruction) {
    // Instructions played here are not run by Unicorn, because the PC is moved past them at the
    // end. The last branch returns early and so leaves all others to the engine.
    uint32_t next = address + 4;
    if ((instruction & 0x0f000f10) == 0x0e000f10) { // mcr or mrc p15
        // If the condition fails, the instruction is still skipped, only without effect.
        if (condition_holds(instruction))
            play_cp15(instruction);
    } else if (instruction == isb) {
        trace += "isb ";
    } else if (in_hyp_mode && (instruction & 0xffff0fff) == 0xe10f0000) { // mrs from cpsr
        // The low five bits are 0x1a, the number of Hyp mode, whereas Unicorn's own CPSR would
        // show SVC.
        set_reg(static_cast<int>(bits(instruction, 12, 4)), 0x1da);
    } else if (in_hyp_mode && (instruction & 0xfffffff0) == 0xe12ef300) { // msr to elr_hyp
        elr_hyp = reg(static_cast<int>(bits(instruction, 0, 4)));
    } else if (in_hyp_mode && instruction == eret) {
        in_hyp_mode = false;
        next = elr_hyp;
    } else if (instruction == hvc_0) {
        trace += "hvc ";
        elr_hyp = next;
        // Must come before in_hyp_mode is set, since the vector depends on the mode of the caller:
        // 0x14 from below, 0x08 from Hyp mode itself. With HVBAR at 0x40001000 a call from SVC
        // mode goes on at 0x40001014.
        next = (registers[cp15::hvbar] & ~31U) + (in_hyp_mode ? 0x08 : 0x14);
        in_hyp_mode = true;
    } else {
        return;
    }
    set_reg(pc, next);
}
