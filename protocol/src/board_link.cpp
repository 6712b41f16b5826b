#include "vadra/protocol/board_link.h"

#include <stdexcept>

namespace vadra {
namespace {

const TargetKindRow& RowOf(int kind) {
  const TargetKindRow* row = FindTargetKind(kind);
  if (row == nullptr) throw std::invalid_argument("unknown target kind " + std::to_string(kind));
  return *row;
}

}  // namespace

MonitorOrigin MonitorOriginOf(const BoardLinkSettings& settings, const TargetKindRow& row) {
  const bool carriedIsOurs = row.monitor != nullptr && !row.monitor->standIn;
  return carriedIsOurs && !settings.monitorImage ? MonitorOrigin::kOurs : MonitorOrigin::kBoards;
}

BoardLink::BoardLink(BoardLinkSettings s, const StopRequest& stopRequest)
    : settings(std::move(s)),
      row(RowOf(settings.kind)),
      monitorOrigin(MonitorOriginOf(settings, row)),
      stop(stopRequest),
      monitorBaud(settings.monitorBaud) {
  tables.ResetTargetTables(settings.kind);
  tables.ApplyTargetProfile();
}

BoardLink::~BoardLink() { Release(); }

const char* BoardLink::MonitorImageText() const {
  return settings.monitorImage ? settings.monitorImage->c_str() : row.monitor->text;
}

void BoardLink::Release() {
  chipEraser.reset();
  link.reset();
}

}  // namespace vadra
