#include "vadra/gui/remembered_choice.h"

#include "vadra/kinds/target_kinds.h"

namespace vadra {

namespace {
constexpr char kPortKey[] = "port";
constexpr char kKindKey[] = "kind";
constexpr char kRomFileKey[] = "romFile";
constexpr char kMonitorFileKey[] = "monitorFile";
}  // namespace

RememberedChoice RememberedChoice::Load(QSettings& settings) {
  RememberedChoice r;
  r.port = settings.value(kPortKey).toString();
  bool number = false;
  const int kind = settings.value(kKindKey).toInt(&number);
  if (number && FindTargetKind(static_cast<int16_t>(kind)) != nullptr) r.kind = static_cast<int16_t>(kind);
  r.romFile = settings.value(kRomFileKey).toString();
  r.monitorFile = settings.value(kMonitorFileKey).toString();
  return r;
}

void RememberedChoice::SavePortChoice(QSettings& settings, const QString& port, int16_t kind,
                                      const QString& monitorFile) {
  settings.setValue(kPortKey, port);
  settings.setValue(kKindKey, int(kind));
  settings.setValue(kMonitorFileKey, monitorFile);
  settings.sync();
}

void RememberedChoice::SaveRomFile(QSettings& settings, const QString& romFile) {
  settings.setValue(kRomFileKey, romFile);
  settings.sync();
}

}  // namespace vadra
