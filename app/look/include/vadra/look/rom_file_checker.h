#pragma once
// Checks the ROM file the operator chose off the interface thread (a large
// file takes a while to read and decode), with the controller's own check.
// Only the newest request counts: a file chosen again before the check of
// the last one ended replaces it, and an answer to an older request is
// dropped on the interface thread. How an answer reaches that thread is the
// front end's (a queued call, a posted message).
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "vadra/rom/rom_check.h"
#include "vadra/rom/rom_format.h"
#include "vadra/kinds/target_kinds.h"

namespace vadra {

struct RomFileAnswer {
  std::string path;
  int16_t kind = kDefaultKind;
  uint64_t serial = 0;
  bool ok = false;
  std::string line;  // texts::RomCheckLine of the check
};

class RomFileChecker {
 public:
  using CheckFunction = std::function<RomCheck(const std::string& path, const TargetKindRow& row,
                                                const RomInput& input, const std::optional<AddressWindow>& flashRange)>;
  // Called on the checker's own thread with each answer; hands it to the
  // interface thread, which calls Accept there.
  using Deliver = std::function<void(RomFileAnswer)>;

  RomFileChecker(CheckFunction check, Deliver deliver);
  ~RomFileChecker();  // waits for a check under way; nothing is delivered after it
  RomFileChecker(const RomFileChecker&) = delete;
  RomFileChecker& operator=(const RomFileChecker&) = delete;

  // Interface thread. `path` as the controller will be given it (UTF-8);
  // `flashRange` that of the controller's choice.
  void Check(const std::string& path, int16_t kind, const std::optional<AddressWindow>& flashRange);
  // Interface thread: true for the answer to the newest request, which then
  // is no longer pending; false for one that a newer request replaced.
  bool Accept(const RomFileAnswer& answer);
  // Interface thread: a request has not been answered yet.
  bool Pending() const { return pending_; }

 private:
  struct Request {
    std::string path;
    int16_t kind = kDefaultKind;
    std::optional<AddressWindow> flashRange;
    uint64_t serial = 0;
  };
  void Serve();

  CheckFunction check_;
  Deliver deliver_;
  std::mutex m_;
  std::condition_variable cv_;
  std::optional<Request> next_;  // guarded by m_
  bool quit_ = false;            // guarded by m_
  uint64_t serial_ = 0;          // interface thread
  bool pending_ = false;         // interface thread
  std::thread worker_;
};

}  // namespace vadra
