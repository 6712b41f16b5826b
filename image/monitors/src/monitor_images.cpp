#include "vadra/image/monitor_images.h"

#include <mutex>

namespace vadra {
namespace monitor_data {
// Generated at build time from the .srec files beside this folder.
extern const char kMonitorImage_kind9[];
extern const char kMonitorImage_kind10[];
extern const char kMonitorImage_kind5[];
extern const char kMonitorImage_kind1[];
extern const char kMonitorImage_kind8[];
extern const char kMonitorImage_default[];
}  // namespace monitor_data

namespace {

// One row per image. Load ranges as the images' records visit them.
const MonitorImageInfo kKind9{"kind9", 0x800, 115200, {{0x800, 0x10FF}}};
const MonitorImageInfo kKind10{"kind10", 0x800, 115200, {{0x800, 0x17FF}}};
const MonitorImageInfo kKind5{"kind5", 0x508000, 38400,
                              {{0x5081C6, 0x50882F}, {0x510000, 0x5103FF},
                               {0x508000, 0x5081C5}, {0x508830, 0x508993}}};
const MonitorImageInfo kKind1{"kind1", 0x490000, 38400,
                              {{0x490286, 0x490837}, {0x4A0000, 0x4A03FF},
                               {0x490000, 0x4901C5}, {0x490838, 0x490B13},
                               {0x4901C6, 0x490285}, {0x490B14, 0x490C77}}};
const MonitorImageInfo kKind8{"kind8", 0x600000, 38400,
                              {{0x6001C6, 0x600A55}, {0x610000, 0x6103FF},
                               {0x600000, 0x6001C5}}};
const MonitorImageInfo kDefault{"default", 0x490000, 38400,
                                {{0x4901C6, 0x4907AB}, {0x4A0000, 0x4A03FF},
                                 {0x490000, 0x4901C5}, {0x4907AC, 0x49090F}}};

std::mutex overrideMutex;
std::string overrideText;

}  // namespace

const MonitorImageInfo& MonitorImageFor(int kind) {
  switch (kind) {
    case 9: return kKind9;
    case 10: return kKind10;
    case 5: return kKind5;
    case 1: return kKind1;
    case 8: return kKind8;
    default: return kDefault;
  }
}

const char* CarriedMonitorImageText(int kind) {
  using namespace monitor_data;
  switch (kind) {
    case 9: return kMonitorImage_kind9;
    case 10: return kMonitorImage_kind10;
    case 5: return kMonitorImage_kind5;
    case 1: return kMonitorImage_kind1;
    case 8: return kMonitorImage_kind8;
    default: return kMonitorImage_default;
  }
}

const char* MonitorImageText(int kind) {
  std::lock_guard lock(overrideMutex);
  return overrideText.empty() ? CarriedMonitorImageText(kind) : overrideText.c_str();
}

void SetMonitorImageOverride(std::string text) {
  std::lock_guard lock(overrideMutex);
  overrideText = std::move(text);
}

bool MonitorImageOverridden() {
  std::lock_guard lock(overrideMutex);
  return !overrideText.empty();
}

}  // namespace vadra
