// A window that drives the protocol itself: the check must refuse it.
#include "vadra/protocol/connect.h"
