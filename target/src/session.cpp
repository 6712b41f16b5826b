/*
 * Defines the process-wide port, baud rate and kind with their starting values.
 */
#include "vadra/target/session.h"

namespace vadra {

uint8_t portIndex = 0;
int32_t monitorBaud = 9600;
int16_t selectedKind = 9;

}  // namespace vadra
