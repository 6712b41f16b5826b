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

class PortTrace {
 public:
  // Null `file`: counting only.
  explicit PortTrace(std::FILE* file);
  void Note(const std::string& what);
  void Bytes(char direction, const uint8_t* data, size_t n);
  uint64_t Sent() const { return sent_; }
  void AddSent(size_t n) { sent_ += n; }

 private:
  std::FILE* file_;
  std::mutex mu_;
  std::atomic<uint64_t> sent_{0};
  double start_;
};

// Installs the tap over the current port driver factory. `trace` must outlive
// every port opened afterwards.
void InstallPortTap(PortTrace& trace);

}  // namespace vadra::cli
