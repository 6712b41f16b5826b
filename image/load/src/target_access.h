#pragma once
// The target layer's process-wide state this folder works on: targetLink,
// flashEraser, targetKind and monitorRunning.
#include "vadra/target/brontal_io.h"
#include "vadra/target/connect.h"
#include "vadra/target/target_tables.h"
