#pragma once
// A pseudo-terminal for tests: the test holds the master, the loader opens
// the slave by its path as if it were a serial device.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vadra::test {

class PtyPair {
 public:
  PtyPair();  // fails the current test when no pty can be made
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& SlavePath() const { return slave_; }
  bool Ok() const { return master_ >= 0; }

  void Send(const std::vector<uint8_t>& bytes);
  // What the loader wrote: reads until `n` bytes came or `bound` passed.
  std::vector<uint8_t> Receive(size_t n, std::chrono::milliseconds bound);
  void CloseMaster();

 private:
  int master_ = -1;
  std::string slave_;
};

}  // namespace vadra::test
