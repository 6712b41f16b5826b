// A board's own monitor file: checked, kept to the kind's monitor RAM, and
// turned into the carried form the download walks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "fake_target.h"
#include "vadra/rom/image_walker.h"
#include "vadra/monitors/monitor_images.h"
#include "vadra/load/monitor_override.h"
#include "vadra/base/environment.h"
#include "vadra/link/stop.h"
#include "vadra/load/load_pass.h"

namespace vadra {
namespace {

using testing::RecordLine;
using testing::WriteTempFile;

TEST(MonitorOverride, CleanFileBecomesTheCarriedForm) {
  // S1 and S3 records with line breaks (CR LF too); the walker sees S3 only.
  std::string text = "S00600004844521B\r\n";
  text += RecordLine('1', 0x0800, {1, 2, 3});
  text += RecordLine('1', 0x0803, std::vector<uint8_t>(252, 0xAB));
  text += RecordLine('3', 0x08FF, {4, 5});
  text += "S9030000FC\n";
  const std::string path = WriteTempFile("mon.s19", text);
  std::string reason;
  const std::shared_ptr<const std::string> image = LoadMonitorOverride(path.c_str(), 9, reason);
  ASSERT_NE(image, nullptr) << reason;
  const std::string& carried = *image;
  EXPECT_EQ(carried.find_first_not_of("S0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(carried.substr(carried.size() - 14), "S70500000000FA");

  ImageWalker walker(carried.c_str());
  uint8_t data[kMaxRecordData];
  uint32_t address = 0;
  int length = 0;
  ASSERT_EQ(walker.NextImageRecord(data, address, length), 1);
  EXPECT_EQ(address, 0x800u);
  EXPECT_EQ(length, 3);
  ASSERT_EQ(walker.NextImageRecord(data, address, length), 1);
  EXPECT_EQ(address, 0x803u);
  EXPECT_EQ(length, 250);  // an S3 record holds 250 at most; the rest follows
  ASSERT_EQ(walker.NextImageRecord(data, address, length), 1);
  EXPECT_EQ(address, 0x803u + 250);
  EXPECT_EQ(length, 2);
  ASSERT_EQ(walker.NextImageRecord(data, address, length), 1);
  EXPECT_EQ(address, 0x8FFu);
  EXPECT_EQ(data[1], 5);
  EXPECT_EQ(walker.NextImageRecord(data, address, length), 0);
}

TEST(MonitorOverride, RefusedFilesGiveNoImage) {
  std::string badSum = RecordLine('3', 0x800, {1, 2, 3, 4});
  badSum[13] = badSum[13] == '1' ? '2' : '1';
  struct Case {
    const char* name;
    int kind;
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {"checksum", 9, badSum, "line 1"},
      {"outside kind 9 RAM", 9, RecordLine('3', 0x10FE, {1, 2, 3}), "outside"},
      {"kind 2 code at kind 5 addresses", 2, RecordLine('3', 0x508000, {1, 2}), "outside"},
      {"no data", 9, "S00600004844521B\n", "no data"},
  };
  for (const Case& c : cases) {
    const std::string path = WriteTempFile("mon.s19", c.text);
    std::string reason;
    EXPECT_EQ(LoadMonitorOverride(path.c_str(), c.kind, reason), nullptr) << c.name;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
  }
}

TEST(MonitorOverride, RangesThatFollowOnCountAsOne) {
  // Kind 5's code ranges 0x508000..0x508993 are three that follow on.
  const std::string path = WriteTempFile("mon.s19", RecordLine('3', 0x5081C0, std::vector<uint8_t>(32, 1)));
  std::string reason;
  EXPECT_NE(LoadMonitorOverride(path.c_str(), 5, reason), nullptr) << reason;
}

// The session's choice decides what the download walks: the board's own
// text when one is given, else the kind's carried image.
TEST(MonitorOverride, SessionWalksTheChosenImage) {
  const std::string path = WriteTempFile("mon.s19", RecordLine('3', 0x800, {1, 2, 3, 4}));
  std::string reason;
  BoardLinkSettings choice;
  choice.kind = 9;
  choice.monitorImage = LoadMonitorOverride(path.c_str(), 9, reason);
  ASSERT_NE(choice.monitorImage, nullptr) << reason;
  StopRequest stop;
  const BoardLink own(choice, stop);
  EXPECT_EQ(own.MonitorImageText(), choice.monitorImage->c_str());
  choice.monitorImage = nullptr;
  const BoardLink carried(choice, stop);
  EXPECT_EQ(std::string(carried.MonitorImageText()), monitor_images::kKind9.text);
}

// Unset or empty names no file; a file named there is read as any other.
TEST(MonitorOverride, EnvironmentVariable) {
  SetEnv(kMonitorEnvVar, nullptr);
  EXPECT_EQ(MonitorOverridePathFromEnv(), "");
  SetEnv(kMonitorEnvVar, "");
  EXPECT_EQ(MonitorOverridePathFromEnv(), "");
  SetEnv(kMonitorEnvVar, "/nonexistent/monitor.s19");
  const std::string path = MonitorOverridePathFromEnv();
  SetEnv(kMonitorEnvVar, nullptr);
  EXPECT_EQ(path, "/nonexistent/monitor.s19");
  std::string reason;
  EXPECT_EQ(LoadMonitorOverride(path.c_str(), 9, reason), nullptr);
  EXPECT_NE(reason.find("/nonexistent/monitor.s19"), std::string::npos) << reason;
}

}  // namespace
}  // namespace vadra
