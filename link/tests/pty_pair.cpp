/*
 * Creates a pseudo-terminal and plays the far end of the serial line on its master. The
 * constructor stores the slave path for the code under test to open. Send and Receive work until
 * CloseMaster, which the destructor also calls.
 */
#include "pty_pair.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace vadra::test {

PtyPair::PtyPair() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    ADD_FAILURE() << "cannot make a pseudo-terminal";
    CloseMaster();
    return;
  }
  slave_ = ::ptsname(master_);
}

PtyPair::~PtyPair() { CloseMaster(); }

void PtyPair::CloseMaster() {
  if (master_ >= 0) ::close(master_);
  // With -1 a second call closes nothing, and Ok() turns false.
  master_ = -1;
}

void PtyPair::Send(const std::vector<uint8_t>& bytes) {
  ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::vector<uint8_t> PtyPair::Receive(size_t n, std::chrono::milliseconds bound) {
  std::vector<uint8_t> got;
  const auto until = std::chrono::steady_clock::now() + bound;
  while (got.size() < n) {
    // Recomputed each round, so bytes trickling in cannot stretch the wait past the bound.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    uint8_t buf[512];
    // Bytes beyond n stay queued for the next call: for n = 600, at most 512, then the rest.
    const ssize_t r = ::read(master_, buf, std::min(sizeof buf, n - got.size()));
    if (r <= 0) break;
    got.insert(got.end(), buf, buf + r);
  }
  return got;
}

}  // namespace vadra::test
