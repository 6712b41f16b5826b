// A kind table that reached up into the load stages: the check must refuse it.
#include "vadra/load/flash_program.h"
