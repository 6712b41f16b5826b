#include "vadra/gui/remembered_choice.h"

#include "vadra/look/remembered_choice.h"

namespace vadra {

namespace {

// The remembered fields kept in a QSettings.
class SettingsStore : public ChoiceStore {
 public:
  explicit SettingsStore(QSettings& settings) : settings_(settings) {}
  std::string Read(const char* name) const override {
    // A name that was never saved yields an empty string, since value() then returns an invalid
    // QVariant.
    return settings_.value(QLatin1String(name)).toString().toStdString();
  }
  void Write(const char* name, const std::string& value) override {
    settings_.setValue(QLatin1String(name), QString::fromStdString(value));
  }
  void Flush() override { settings_.sync(); }

 private:
  // Not owned: the QSettings must outlive the store, which here never lives longer than one call.
  QSettings& settings_;
};

}  // namespace

RememberedChoice RememberedChoice::Load(QSettings& settings) {
  const RememberedFields f = RememberedFields::Load(SettingsStore(settings));
  RememberedChoice r;
  r.port = QString::fromStdString(f.port);
  r.kind = f.kind;
  r.romFile = QString::fromStdString(f.romFile);
  r.monitorFile = QString::fromStdString(f.monitorFile);
  return r;
}

// Leaves the ROM file out; that one is saved separately through SaveRomFile.
void RememberedChoice::SavePortChoice(QSettings& settings, const QString& port, int16_t kind,
                                      const QString& monitorFile) {
  SettingsStore store(settings);
  RememberedFields::SavePortChoice(store, port.toStdString(), kind, monitorFile.toStdString());
}

void RememberedChoice::SaveRomFile(QSettings& settings, const QString& romFile) {
  SettingsStore store(settings);
  RememberedFields::SaveRomFile(store, romFile.toStdString());
}

}  // namespace vadra
