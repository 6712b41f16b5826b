#pragma once
// A port driver wrapped around the real one: counts the bytes sent (for the
// progress line's rate) and, when asked, writes a timestamped transcript of
// the line: bytes each way in hex, line settings, breaks, purges.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "vadra/link/port_driver.h"

namespace vadra::cli {

class LineWatcher;

class PortTrace {
 public:
  // Null `file`: counting only.
  explicit PortTrace(std::FILE* file);
  void Note(const std::string& what);
  void Bytes(char direction, const uint8_t* data, size_t n);
  uint64_t Sent() const { return sent_; }
  void AddSent(size_t n) { sent_ += n; }
  // -v: told of what the port does as well (null: nobody); set before any port opens.
  void Watch(LineWatcher* watcher) { watcher_ = watcher; }
  LineWatcher* Watcher() const { return watcher_; }

 private:
  std::FILE* file_;
  LineWatcher* watcher_ = nullptr;
  std::mutex mu_;
  std::atomic<uint64_t> sent_{0};
  double start_;
};

// A factory whose drivers are the tap over those `inner` makes (empty: the
// platform default). `trace` must outlive every port they open.
PortDriverFactory TapFactory(PortDriverFactory inner, PortTrace& trace);

}  // namespace vadra::cli
