// A board's own monitor file: checked, kept to the kind's monitor RAM, and
// turned into the carried form the download walks.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fake_target.h"
#include "vadra/image/image_walker.h"
#include "vadra/image/monitor_images.h"
#include "vadra/image/monitor_override.h"

namespace vadra {
namespace {

using testing::RecordLine;
using testing::WriteTempFile;

class MonitorOverride : public ::testing::Test {
 protected:
  void TearDown() override { SetMonitorImageOverride(""); }
};

TEST_F(MonitorOverride, CleanFileBecomesTheCarriedForm) {
  // S1 and S3 records with line breaks (CR LF too); the walker sees S3 only.
  std::string text = "S00600004844521B\r\n";
  text += RecordLine('1', 0x0800, {1, 2, 3});
  text += RecordLine('1', 0x0803, std::vector<uint8_t>(252, 0xAB));
  text += RecordLine('3', 0x08FF, {4, 5});
  text += "S9030000FC\n";
  const std::string path = WriteTempFile("mon.s19", text);
  std::string reason;
  ASSERT_TRUE(LoadMonitorOverride(path.c_str(), 9, reason)) << reason;
  const std::string carried = MonitorImageText(9);
  EXPECT_EQ(carried.find_first_not_of("S0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(carried.substr(carried.size() - 14), "S70500000000FA");

  SelectMonitorImage(9);
  uint8_t data[kMaxRecordData];
  uint32_t address = 0;
  int length = 0;
  ASSERT_EQ(NextImageRecord(data, address, length), 1);
  EXPECT_EQ(address, 0x800u);
  EXPECT_EQ(length, 3);
  ASSERT_EQ(NextImageRecord(data, address, length), 1);
  EXPECT_EQ(address, 0x803u);
  EXPECT_EQ(length, 250);  // an S3 record holds 250 at most; the rest follows
  ASSERT_EQ(NextImageRecord(data, address, length), 1);
  EXPECT_EQ(address, 0x803u + 250);
  EXPECT_EQ(length, 2);
  ASSERT_EQ(NextImageRecord(data, address, length), 1);
  EXPECT_EQ(address, 0x8FFu);
  EXPECT_EQ(data[1], 5);
  EXPECT_EQ(NextImageRecord(data, address, length), 0);
}

TEST_F(MonitorOverride, RefusedFilesLeaveTheCarriedImages) {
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
    EXPECT_FALSE(LoadMonitorOverride(path.c_str(), c.kind, reason)) << c.name;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
    EXPECT_FALSE(MonitorImageOverridden()) << c.name;
  }
}

TEST_F(MonitorOverride, RangesThatFollowOnCountAsOne) {
  // Kind 5's code ranges 0x508000..0x508993 are three that follow on.
  const std::string path = WriteTempFile("mon.s19", RecordLine('3', 0x5081C0, std::vector<uint8_t>(32, 1)));
  std::string reason;
  EXPECT_TRUE(LoadMonitorOverride(path.c_str(), 5, reason)) << reason;
}

TEST_F(MonitorOverride, EnvironmentVariable) {
  std::string reason;
  unsetenv(kMonitorEnvVar);
  EXPECT_TRUE(LoadMonitorOverrideFromEnv(9, reason));
  EXPECT_FALSE(MonitorImageOverridden());
  setenv(kMonitorEnvVar, "/nonexistent/monitor.s19", 1);
  EXPECT_FALSE(LoadMonitorOverrideFromEnv(9, reason));
  EXPECT_NE(reason.find("/nonexistent/monitor.s19"), std::string::npos);
  unsetenv(kMonitorEnvVar);
}

}  // namespace
}  // namespace vadra
