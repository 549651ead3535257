#pragma once

// Copies the firmware's TPM event log, if it keeps one, into a configuration table: the original
// lies in memory that the kernel may reuse.
void install_tpm_event_log_table();
