#include "uefi/key_wait.h"

#include "uefi/firmware.h"

#include <iterator>

namespace {

constexpr uint64_t timer_units_per_microsecond = 10;

EFI_STATUS wait_with_timer(EFI_SIMPLE_TEXT_INPUT_PROTOCOL& keyboard, EFI_EVENT timer,
                           uint32_t microseconds, EFI_INPUT_KEY& key) {
    EFI_STATUS status =
        boot_services().SetTimer(timer, TimerRelative, microseconds * timer_units_per_microsecond);
    if (status != EFI_SUCCESS)
        return status;

    const EFI_EVENT events[] = {keyboard.WaitForKey, timer};
    UINTN index = 0;
    status = boot_services().WaitForEvent(std::size(events), events, &index);
    if (status != EFI_SUCCESS)
        return status;
    return index == 0 ? keyboard.ReadKeyStroke(&keyboard, &key) : EFI_TIMEOUT;
}

} // namespace

EFI_STATUS wait_for_key_or_timeout(uint32_t microseconds, EFI_INPUT_KEY& key) {
    if (uefi_system_table->ConIn == nullptr)
        return EFI_UNSUPPORTED;

    EFI_EVENT timer = nullptr;
    EFI_STATUS status = boot_services().CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &timer);
    if (status != EFI_SUCCESS)
        return status;
    status = wait_with_timer(*uefi_system_table->ConIn, timer, microseconds, key);
    boot_services().CloseEvent(timer);
    return status;
}
