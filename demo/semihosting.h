// The debugger calls through which a kernel under QEMU prints and ends the emulator, on any board.
// The operation goes in r0 and its argument in r1.
#pragma once

#define SEMIHOSTING_CALL 0x123456

#define SYS_OPEN 0x01
#define SYS_WRITEC 0x03
#define SYS_WRITE 0x05
#define SYS_EXIT 0x18

#define ADP_STOPPED_APPLICATION_EXIT 0x20026
