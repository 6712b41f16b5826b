#pragma once
// Checks the ROM file the operator chose, off the interface thread (a large
// file takes a while to read and decode), with the controller's own check.
// Only the newest request is answered: a file chosen again before the check
// of the last one ended replaces it.
#include <QObject>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "vadra/image/rom_check.h"
#include "vadra/image/rom_format.h"
#include "vadra/kinds/target_kinds.h"

namespace vadra {

class RomFileProbe : public QObject {
  Q_OBJECT
 public:
  using CheckFunction =
      std::function<RomCheck(const std::string& path, const TargetKindRow& row, const RomInput& input)>;

  explicit RomFileProbe(CheckFunction check, QObject* parent = nullptr);
  ~RomFileProbe() override;  // waits for a check under way

  // Interface thread. `path` as the controller will be given it.
  void Check(const QString& path, int16_t kind);
  // A request has not been answered yet.
  bool Pending() const { return pending_; }

 Q_SIGNALS:
  // On the interface thread, for the newest request only.
  void checked(const QString& path, int kind, bool ok, const QString& line);

 private:
  struct Request {
    QString path;
    int16_t kind = kDefaultKind;
    uint64_t serial = 0;
  };
  void Serve();

  CheckFunction check_;
  std::mutex m_;
  std::condition_variable cv_;
  std::optional<Request> next_;  // guarded by m_
  bool quit_ = false;            // guarded by m_
  uint64_t serial_ = 0;          // interface thread
  bool pending_ = false;         // interface thread
  std::thread worker_;
};

}  // namespace vadra
