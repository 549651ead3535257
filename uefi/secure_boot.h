#pragma once

enum class secure_boot_state { unknown = 1, disabled = 2, enabled = 3 };

secure_boot_state get_secure_boot_state();
