#include "uefi/random_seed.h"

#include "efi/protocols.h"
#include "kernel_tables.h"
#include "uefi/console.h"
#include "uefi/firmware.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace {

constexpr uint32_t generator_bytes = 32;
constexpr uint32_t largest_earlier_seed = 512;
constexpr CHAR16 variable_name[] = u"RandomSeed";

struct seed_sources {
    EFI_RNG_PROTOCOL* generator;
    uint32_t variable_size;
    random_seed_record* earlier;
    std::span<uint8_t> earlier_seed; // empty when the earlier table is too large to be believed
    EFI_STATUS last_failure;         // the result, should no source give anything
};

EFI_STATUS get_seed_variable(uint32_t& size, uint8_t* data) {
    return runtime_services().GetVariable(variable_name, &RANDOM_SEED_CONFIG_TABLE_GUID, nullptr,
                                          &size, data);
}

seed_sources find_sources() {
    seed_sources sources = {};
    sources.last_failure = locate_protocol(sources.generator);
    get_seed_variable(sources.variable_size, nullptr);
    sources.earlier =
        static_cast<random_seed_record*>(lookup_configuration_table(RANDOM_SEED_CONFIG_TABLE_GUID));
    if (sources.earlier != nullptr && sources.earlier->size <= largest_earlier_seed)
        sources.earlier_seed = {sources.earlier->seed, sources.earlier->size};
    return sources;
}

// A total beyond 32 bits becomes a size that no pool can satisfy.
uint32_t record_size(const seed_sources& sources) {
    const uint32_t fixed_size = sizeof(random_seed_record) + sources.earlier_seed.size() +
                                (sources.generator != nullptr ? generator_bytes : 0);
    return std::min(sources.variable_size, UINT32_MAX - fixed_size) + fixed_size;
}

void append_generator_bytes(random_seed_record& record, seed_sources& sources) {
    EFI_RNG_PROTOCOL* const generator = sources.generator;
    uint8_t* const bytes = &record.seed[record.size];
    EFI_STATUS status =
        generator->GetRNG(generator, &EFI_RNG_ALGORITHM_RAW, generator_bytes, bytes);
    if (status == EFI_UNSUPPORTED)
        status = generator->GetRNG(generator, nullptr, generator_bytes, bytes);

    if (status == EFI_SUCCESS)
        record.size += generator_bytes;
    else
        sources.last_failure = status;
}

// A seed that cannot be deleted would seed the next boot too, so it is not used.
void append_variable_bytes(random_seed_record& record, seed_sources& sources) {
    uint8_t* const bytes = &record.seed[record.size];
    uint32_t size = sources.variable_size;
    EFI_STATUS status = get_seed_variable(size, bytes);
    if (status == EFI_SUCCESS)
        status = runtime_services().SetVariable(variable_name, &RANDOM_SEED_CONFIG_TABLE_GUID, 0, 0,
                                                nullptr);

    if (status == EFI_SUCCESS) {
        record.size += size;
    } else {
        memset(bytes, 0, sources.variable_size);
        sources.last_failure = status;
    }
}

EFI_STATUS fill_and_install(random_seed_record& record, seed_sources& sources) {
    record.size = 0;
    if (sources.generator != nullptr)
        append_generator_bytes(record, sources);
    if (sources.variable_size != 0)
        append_variable_bytes(record, sources);
    // With nothing new, the earlier table is best left as it is.
    if (record.size == 0)
        return sources.last_failure;

    std::ranges::copy(sources.earlier_seed, &record.seed[record.size]);
    record.size += sources.earlier_seed.size();
    return install_configuration_table(RANDOM_SEED_CONFIG_TABLE_GUID, &record);
}

void warn_of_failure(const char* message, const seed_sources& sources) {
    console_printf(message);
    if (sources.earlier != nullptr)
        console_printf(LEVEL_WARNING "WARNING: Retaining bootloader-supplied seed only");
}

} // namespace

EFI_STATUS install_random_seed_table() {
    seed_sources sources = find_sources();
    if (sources.generator == nullptr && sources.variable_size == 0)
        return sources.last_failure;

    const uint32_t size = record_size(sources);
    random_seed_record* record = nullptr;
    EFI_STATUS status = allocate_pool(EfiACPIReclaimMemory, size, record);
    if (status != EFI_SUCCESS) {
        warn_of_failure(LEVEL_WARNING "WARNING: Failed to allocate memory for RNG seed.\n",
                        sources);
        return status;
    }

    status = fill_and_install(*record, sources);
    if (status != EFI_SUCCESS) {
        memset(record, 0, size);
        free_pool(record);
        warn_of_failure(LEVEL_WARNING
                        "WARNING: Failed to obtain seed from EFI_RNG_PROTOCOL or EFI variable\n",
                        sources);
    } else if (!sources.earlier_seed.empty()) {
        std::ranges::fill(sources.earlier_seed, uint8_t{0});
        free_pool(sources.earlier);
    }
    return status;
}

EFI_STATUS read_rng_bytes(uint32_t size, uint8_t* out) {
    EFI_RNG_PROTOCOL* generator = nullptr;
    const EFI_STATUS status = locate_protocol(generator);
    return status == EFI_SUCCESS ? generator->GetRNG(generator, nullptr, size, out) : status;
}
