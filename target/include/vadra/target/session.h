#pragma once
// The process-wide settings the port window writes and the connect stage
// reads: the row of portNames to open, the rate a running monitor is expected
// at (WakeTarget overwrites it), and the target kind setting.
#include <cstdint>

namespace vadra {

extern uint8_t portIndex;     // 0..19, default 0
extern int32_t monitorBaud;   // default 9600
extern int16_t selectedKind;  // 1..10, default 9

}  // namespace vadra
