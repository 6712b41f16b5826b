#include "vadra/monitors/monitor_images.h"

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

// Load ranges as the images' records visit them.
constexpr LoadRange kKind9Ranges[] = {{0x800, 0x10FF}};
constexpr LoadRange kKind10Ranges[] = {{0x800, 0x17FF}};
constexpr LoadRange kKind5Ranges[] = {
    {0x5081C6, 0x50882F}, {0x510000, 0x5103FF}, {0x508000, 0x5081C5}, {0x508830, 0x508993}};
constexpr LoadRange kKind1Ranges[] = {{0x490286, 0x490837}, {0x4A0000, 0x4A03FF},
                                      {0x490000, 0x4901C5}, {0x490838, 0x490B13},
                                      {0x4901C6, 0x490285}, {0x490B14, 0x490C77}};
constexpr LoadRange kKind8Ranges[] = {{0x6001C6, 0x600A55}, {0x610000, 0x6103FF}, {0x600000, 0x6001C5}};
constexpr LoadRange kDefaultRanges[] = {
    {0x4901C6, 0x4907AB}, {0x4A0000, 0x4A03FF}, {0x490000, 0x4901C5}, {0x4907AC, 0x49090F}};

}  // namespace

namespace monitor_images {
using namespace monitor_data;
//                            name       text                    run       rate    RAM
const MonitorImageInfo kKind9{"kind9", kMonitorImage_kind9, 0x800, 115200, kKind9Ranges, true};
const MonitorImageInfo kKind10{"kind10", kMonitorImage_kind10, 0x800, 115200, kKind10Ranges, true};
const MonitorImageInfo kKind5{"kind5", kMonitorImage_kind5, 0x508000, 38400, kKind5Ranges};
const MonitorImageInfo kKind1{"kind1", kMonitorImage_kind1, 0x490000, 38400, kKind1Ranges};
const MonitorImageInfo kKind8{"kind8", kMonitorImage_kind8, 0x600000, 38400, kKind8Ranges};
const MonitorImageInfo kDefault{"default", kMonitorImage_default, 0x490000, 38400, kDefaultRanges};
}  // namespace monitor_images

std::span<const MonitorImageInfo* const> CarriedMonitorImages() {
  using namespace monitor_images;
  static const MonitorImageInfo* const kAll[] = {&kKind9, &kKind10, &kKind5, &kKind1, &kKind8, &kDefault};
  return kAll;
}

const MonitorImageInfo* FindMonitorImage(std::string_view name) {
  for (const MonitorImageInfo* image : CarriedMonitorImages())
    if (name == image->name) return image;
  return nullptr;
}

}  // namespace vadra
