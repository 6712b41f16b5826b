/*
 * Tests that an interface loop runs posted tasks and its single timer on the thread that calls
 * Run, whichever thread handed them over.
 */
#include "vadra/app/interface_loop.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vadra {
namespace {

using namespace std::chrono_literals;

TEST(InterfaceLoop, RunsPostedTasksAndTheTimerOnItsOwnThread) {
  InterfaceLoop loop;
  const auto self = std::this_thread::get_id();
  std::vector<int> order;
  std::thread other([&] {
    loop.Post([&] {
      EXPECT_EQ(std::this_thread::get_id(), self);
      order.push_back(1);
    });
    loop.ArmTimer(20ms, [&] {
      EXPECT_EQ(std::this_thread::get_id(), self);
      order.push_back(2);
      loop.Quit();
    });
  });
  // True means that Quit ended the loop; the 10 s only keep a broken loop from hanging the test.
  EXPECT_TRUE(loop.Run(10s));
  other.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_FALSE(loop.TimerArmed());  // one-shot
}

TEST(InterfaceLoop, DisarmedOrReplacedTimerDoesNotFire) {
  InterfaceLoop loop;
  int fired = 0;
  // Each timer adds a different amount, so the sum tells which of them fired.
  loop.ArmTimer(10ms, [&] { fired += 10; });
  loop.DisarmTimer();
  loop.ArmTimer(10ms, [&] { fired += 100; });
  loop.ArmTimer(20ms, [&] { ++fired; });
  EXPECT_FALSE(loop.Run(100ms));  // nothing quits it: runs out its limit
  EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace vadra
