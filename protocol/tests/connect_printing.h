#pragma once
// Connect results as gtest prints them on a failed comparison.
#include "vadra/base/result_printing.h"
#include "vadra/protocol/connect.h"
