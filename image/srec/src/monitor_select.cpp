/*
 * Hands the text MonitorImageText gives for `kind` to SelectImageText.
 */
#include "vadra/image/image_walker.h"
#include "vadra/image/monitor_images.h"

namespace vadra {

void SelectMonitorImage(int kind) { SelectImageText(MonitorImageText(kind)); }

}  // namespace vadra
