#pragma once
// Checks the ROM file the operator chose off the interface thread, with the
// controller's own check (RomFileChecker), and answers on the interface
// thread. Only the newest request is answered: a file chosen again before
// the check of the last one ended replaces it.
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "vadra/look/rom_file_checker.h"

namespace vadra {

class RomFileProbe : public QObject {
  Q_OBJECT
 public:
  using CheckFunction = RomFileChecker::CheckFunction;

  explicit RomFileProbe(CheckFunction check, QObject* parent = nullptr);
  ~RomFileProbe() override;  // waits for a check under way

  // Interface thread. `path` as the controller will be given it, with the
  // flash range of its choice.
  void Check(const QString& path, int16_t kind, const std::optional<AddressWindow>& flashRange);
  // A request has not been answered yet.
  bool Pending() const { return checker_->Pending(); }

 Q_SIGNALS:
  // On the interface thread, for the newest request only.
  void checked(const QString& path, int kind, bool ok, const QString& line);

 private:
  std::unique_ptr<RomFileChecker> checker_;
};

}  // namespace vadra
