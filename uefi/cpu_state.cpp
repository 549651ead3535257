#include "uefi/cpu_state.h"

#include "arm.h"
#include "kernel_tables.h"
#include "uefi/console.h"
#include "uefi/firmware.h"
#include "uefi/system_registers.h"

namespace {

cpu_state_record* cpu_state;

bool is_hyp_mode(uint32_t cpsr) {
    return (cpsr & PSR_MODE_MASK) == PSR_MODE_HYP;
}

uint32_t read_control_register(uint32_t cpsr) {
    return is_hyp_mode(cpsr) ? read_hsctlr() : read_sctlr();
}

// 5 brings the long descriptors. The field is signed, so 8 and above are negative.
bool has_long_descriptors() {
    const uint32_t vmsa_support = read_id_mmfr0() & ID_MMFR0_VMSA;
    return vmsa_support >= 5 && vmsa_support < 8;
}

} // namespace

EFI_STATUS check_cpu_and_record_state() {
    const uint32_t cpsr = read_cpsr();
    const uint32_t sctlr = read_control_register(cpsr);
    console_printf(LEVEL_INFO "Entering in %s mode with MMU %sabled\n",
                   is_hyp_mode(cpsr) ? "HYP" : "SVC", (sctlr & SCTLR_M) != 0 ? "en" : "dis");

    EFI_STATUS status = allocate_pool(EfiLoaderData, sizeof(cpu_state_record), cpu_state);
    if (status != EFI_SUCCESS) {
        console_printf(LEVEL_ERROR "ERROR: allocate_pool() failed\n");
        return status;
    }
    cpu_state->cpsr_at_entry = cpsr;
    cpu_state->sctlr_at_entry = sctlr;

    status = install_or_free_record(CPU_STATE_CONFIG_TABLE_GUID, cpu_state);
    if (status != EFI_SUCCESS) {
        console_printf(LEVEL_ERROR "ERROR: install_configuration_table() failed\n");
        return status;
    }

    if (!has_long_descriptors()) {
        console_printf(LEVEL_ERROR "ERROR: This LPAE kernel is not supported by your CPU\n");
        remove_and_free_record(CPU_STATE_CONFIG_TABLE_GUID, cpu_state);
        return EFI_UNSUPPORTED;
    }
    return EFI_SUCCESS;
}

void record_cpu_state_at_exit() {
    cpu_state->cpsr_at_exit = read_cpsr();
    cpu_state->sctlr_at_exit = read_control_register(cpu_state->cpsr_at_exit);
}
