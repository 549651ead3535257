// Runs the image's machine code under Unicorn, with CP15 and Hyp mode played by the test. It is
// stricter than QEMU where a board is: memory starts out dirty, an unaligned access is a fault, and
// so is running code that the caches could hold a stale copy of.
#pragma once

#include "image/tools/files.h"

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unicorn/unicorn.h>

// CP15 registers are named "CRn,CRm,opc2", with "4:" in front for opc1 4.
namespace cp15 {
const std::string midr = "c0,c0,0";
const std::string ctr = "c0,c0,1";
const std::string id_pfr1 = "c0,c1,1";
const std::string id_mmfr0 = "c0,c1,4";
const std::string id_mmfr1 = "c0,c1,5";
const std::string sctlr = "c1,c0,0";
const std::string ttbr0 = "c2,c0,0";
const std::string ttbcr = "c2,c0,2";
const std::string clean_line = "c7,c14,1";
const std::string hsctlr = "4:c1,c0,0";
const std::string hvbar = "4:c12,c0,0";
} // namespace cp15

class traced_cpu {
public:
    static constexpr int sp = 13;
    static constexpr int lr = 14;
    static constexpr int pc = 15;
    static constexpr uint32_t return_address = 0x30000000;

    // What reads are answered with. Writes are kept. It starts as a Cortex-A15 with the MMU off.
    std::map<std::string, uint32_t> registers;
    // Answers that come first, one for each read.
    std::map<std::string, std::deque<uint32_t>> answers;
    bool in_hyp_mode = false;
    // The model of the caches and of execute-never is that of ARMv7.
    bool checks_fetches = true;

    std::function<void(uint32_t address)> on_instruction;
    std::function<void(uint32_t address)> on_read;
    std::function<void(uint32_t address, uint32_t value)> on_write;

    // Each CP15 write as "name=value ", and "isb " and "hvc " for those instructions.
    std::string trace;
    std::string serial_output;

    traced_cpu();
    traced_cpu(const traced_cpu&) = delete;
    traced_cpu& operator=(const traced_cpu&) = delete;
    ~traced_cpu();

    void load(uint32_t address, const bytes& content);
    bytes read(uint32_t address, size_t size);
    uint32_t word(uint32_t address);
    uint32_t reg(int number) const;
    void set_reg(int number, uint32_t value);
    bool in_thumb_state() const;

    // As if written through the data cache and cleaned only far enough to be executed.
    void keep_in_data_cache(uint32_t address, size_t size);
    // Whether the range is in memory, with no stale copy in the instruction cache.
    bool is_clean(uint32_t address, size_t size) const;
    size_t dirty_word_count() const;

    // True on reaching stop, false in a branch to itself. Anything else throws. Given an
    // instruction, stop counts only once that stands there.
    bool run(uint32_t start, uint32_t stop, std::optional<uint32_t> instruction = {});
    bool call(uint32_t routine);

private:
    uc_engine* engine = nullptr;
    std::map<uint32_t, bytes> sections;
    std::set<uint32_t> dirty_words;
    std::set<uint32_t> stale_words;
    uint32_t elr_hyp = 0;
    uint64_t steps = 0;
    uint32_t stop_address = 0;
    std::optional<uint32_t> stop_instruction;
    bool arrived = false;
    bool halted = false;
    std::string fault;

    uint8_t& byte_at(uint32_t address);
    uint32_t control_register();
    void stop_with_fault(const std::string& what);
    void step(uint32_t address);
    void check_fetch(uint32_t address);
    void access(bool is_write, uint32_t address, uint32_t size, uint32_t value);
    bool condition_holds(uint32_t instruction) const;
    void play_cp15(uint32_t instruction);
    void play_system_instruction(uint32_t address, uint32_t instruction);
};
