// Windows: Exit while a board is being programmed through the Win32 driver,
// on a real COM port (VADRA_WIN32_TEST_PORT, mapped by scripts/test-windows
// onto a pty where vadra-sim serves a kind 2 board).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "recording_view.h"
#include "rom_fixture.h"
#include "vadra/app/load_controller.h"
#include "vadra/link/port_driver.h"
#include "vadra/link/stop.h"

namespace vadra {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Win32PortLoad, ExitWhileProgrammingEndsWithinHalfASecondAndFreesThePort) {
  const char* port = std::getenv("VADRA_WIN32_TEST_PORT");
  if (port == nullptr || *port == '\0') GTEST_SKIP() << "VADRA_WIN32_TEST_PORT names no port";
  const std::string rom =
      testing::WriteRomFile(::testing::TempDir() + "win32_exit_test.rom", 0x400000, 128 * 1024);

  testing::RecordingView view(10ms);
  LoadController controller(view);
  view.controller = &controller;
  LoadChoice choice = controller.Choice();
  choice.port = port;
  choice.kind = 2;
  controller.SetChoice(choice);
  ASSERT_TRUE(controller.ChangeRomFile(rom));
  controller.Start();
  char loading[600];
  std::snprintf(loading, sizeof loading, "Loading %s", controller.RomFileToLoad().c_str());
  ASSERT_TRUE(view.RunUntilStatus(loading, 60s)) << "no programming began";
  std::this_thread::sleep_for(700ms);  // well into the blocks

  const Clock::time_point t0 = Clock::now();
  controller.Exit();
  EXPECT_TRUE(controller.Shutdown(500ms));
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0);
  EXPECT_LT(took, 500ms) << took.count() << " us";
  EXPECT_EQ(controller.LastReport().outcome, LoadOutcome::Stopped);

  StopRequest stop;
  auto again = MakeWin32Driver(stop);
  const Result<void, LinkError> reopened = again->Open(port);
  EXPECT_TRUE(reopened.ok()) << reopened.reason();
  std::printf("exit during programming: the worker ended %.1f ms after Exit\n", took.count() / 1000.0);
}

}  // namespace
}  // namespace vadra
