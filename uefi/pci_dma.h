#pragma once

// Keeps PCI devices from writing to memory between the exit of boot services and the kernel's own
// set-up, by turning off bus mastering in every bridge. Problems are only reported.
void quiesce_pci_dma();
