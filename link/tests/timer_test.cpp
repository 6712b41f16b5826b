/*
 * Tests the tenth-of-a-second deadlines and the waits that a stop request can cut short. The
 * FakeClockTest cases put a hand-set clock under Deadline, so that arming, remaining time and
 * expiry can be compared to the exact millisecond. The RealClock cases let real time pass and
 * measure it with steady_clock, with tight lower bounds and loose upper ones, since a busy machine
 * may wake a thread late.
 */
#include "vadra/link/deadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "vadra/link/stop.h"

namespace vadra {
namespace {

// Shared by the fixture's tests and not reset between them, so each test sets it before it uses a
// timer.
ClockReading fakeNow{};
ClockReading FakeClock() { return fakeNow; }

class FakeClockTest : public ::testing::Test {
 protected:
  void SetUp() override { SetClock(&FakeClock); }
  // The fake clock must not outlive the fixture: it never advances by itself, and the RealClock
  // tests need time that does.
  void TearDown() override { SetClock(nullptr); }
};

struct StartCase {
  ClockReading now;
  uint16_t tenths;
  ClockReading deadline;
};

// A tenth is 100 ms, and milliseconds past 999 carry into the seconds: 5.950 plus 15 tenths is 5 s
// and 2450 ms, stored as 7.450.
TEST_F(FakeClockTest, StartArmsTheDeadline) {
  const StartCase cases[] = {
      {{5, 900}, 2, {6, 100}},   {{5, 950}, 15, {7, 450}}, {{5, 0}, 300, {35, 0}},
      {{12, 950}, 9, {13, 850}}, {{5, 123}, 0, {5, 123}},  {{5, 999}, 1, {6, 99}},
  };
  for (const StartCase& c : cases) {
    fakeNow = c.now;
    Deadline t;
    t.Start(c.tenths);
    EXPECT_EQ(t.deadline.seconds, c.deadline.seconds) << c.now.seconds << "." << c.now.millis;
    EXPECT_EQ(t.deadline.millis, c.deadline.millis) << c.now.seconds << "." << c.now.millis;
  }
}

struct RemainingCase {
  ClockReading deadline;
  ClockReading now;
  int16_t tenths;
};

TEST_F(FakeClockTest, RemainingRoundsUpToWholeTenths) {
  const RemainingCase cases[] = {
      {{6, 0}, {5, 999}, 2},      // 1 ms left across a second boundary
      {{5, 250}, {5, 249}, 1},    // 1 ms left within the second
      {{5, 250}, {5, 100}, 2},    {{6, 50}, {5, 900}, 3},  // 10 + (-750 / 100)
      {{5, 250}, {5, 250}, 0},    {{5, 250}, {6, 100}, 0},
      {{13, 850}, {13, 849}, 1},  {{13, 850}, {13, 850}, 0},
      {{35, 0}, {5, 0}, 301},
  };
  for (const RemainingCase& c : cases) {
    fakeNow = c.now;
    Deadline t;
    t.deadline = c.deadline;
    // Not a value that any case expects, so a Remaining that leaves its argument untouched is
    // caught even where 0 is due.
    int16_t left = -1;
    t.Remaining(left);
    EXPECT_EQ(left, c.tenths) << "deadline " << c.deadline.seconds << "." << c.deadline.millis
                              << " clock " << c.now.seconds << "." << c.now.millis;
    EXPECT_EQ(t.Expired(), c.tenths == 0 ? 1 : 0);
  }
}

TEST_F(FakeClockTest, ArmedTimerRunsOutAtItsMillisecond) {
  fakeNow = {12, 950};
  Deadline t;
  t.Start(9);
  fakeNow = {13, 849};
  EXPECT_EQ(t.Expired(), 0);
  fakeNow = {13, 850};
  EXPECT_EQ(t.Expired(), 1);
  // Passing the deadline leaves it stored; only Clear or a new Start change it.
  EXPECT_EQ(t.deadline.seconds, 13);
  EXPECT_EQ(t.deadline.millis, 850);
}

TEST_F(FakeClockTest, ClearedAndZeroTimersAreExpired) {
  fakeNow = {100, 500};
  Deadline never;
  // A deadline never started is expired like a cleared one, so no separate "armed" flag has to be
  // asked first.
  EXPECT_EQ(never.Expired(), 1);
  Deadline zero;
  zero.Start(0);
  EXPECT_EQ(zero.Expired(), 1);
  Deadline armed;
  armed.Start(50);
  EXPECT_EQ(armed.Expired(), 0);
  armed.Clear();
  EXPECT_EQ(armed.Expired(), 1);
}

TEST_F(FakeClockTest, WaitExpiryOnAClearedTimerReturnsAtOnce) {
  fakeNow = {100, 500};
  Deadline t;
  // Measured with steady_clock because the fake clock stands still.
  const auto t0 = std::chrono::steady_clock::now();
  t.WaitExpiry();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
  EXPECT_EQ(t.deadline.seconds, 0);
  EXPECT_EQ(t.deadline.millis, 0);
}

TEST(RealClock, DelayTenthsIsNeverShort) {
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    DelayTenths(2);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, std::chrono::milliseconds(200));
    EXPECT_LT(took, std::chrono::seconds(2));
  }
}

TEST(RealClock, StopRequestCutsWaitsShort) {
  StopRequest stop;
  std::thread stopper([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.Request();
  });
  const auto t0 = std::chrono::steady_clock::now();
  // False means the pause was cut short, true (below) that it ran its full time.
  EXPECT_FALSE(stop.PauseMs(5000));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  stopper.join();

  // A standing request ends a timer wait at once, and the wait still clears.
  Deadline t(&stop);
  t.Start(50);
  const auto t1 = std::chrono::steady_clock::now();
  t.WaitExpiry();
  EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::seconds(1));
  EXPECT_EQ(t.deadline.seconds, 0);

  // A request stands until it is cleared; without this the next pause would end at once too.
  stop.Clear();
  EXPECT_FALSE(stop.Requested());
  EXPECT_TRUE(stop.PauseMs(1));
}

TEST(RealClock, AStopRequestEndsOnlyItsOwnWaits) {
  StopRequest stopped;
  StopRequest other;
  stopped.Request();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(other.PauseMs(50));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
  const auto t1 = std::chrono::steady_clock::now();
  DelayTenths(1, &other);
  EXPECT_GE(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(100));
  const auto t2 = std::chrono::steady_clock::now();
  // Fifty tenths would be 5 s, so ending within one second shows that the standing request was
  // seen.
  DelayTenths(50, &stopped);
  EXPECT_LT(std::chrono::steady_clock::now() - t2, std::chrono::seconds(1));
}

}  // namespace
}  // namespace vadra
