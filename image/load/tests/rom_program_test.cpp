// ProgramRomFile, WriteBlock and RestartReceiver against the recording fake:
// how records become blocks, the progress and lamp calls, the flat path of
// kind 8, and the failures that must not pass for a programmed flash.
#include <gtest/gtest.h>

#include "fake_target.h"
#include "recording_view.h"
#include "vadra/image/flash_program.h"
#include "vadra/image/flat_image.h"
#include "vadra/image/transfer_buffer.h"
#include "vadra/target/connect.h"

namespace vadra {
namespace {

using testing::FakeTarget;
using testing::PatternByte;
using testing::RecordingView;
using testing::RecordLine;
using testing::S3Lines;
using testing::SentFrame;
using testing::TargetSession;
using testing::WriteTempFile;

std::vector<std::pair<uint32_t, size_t>> Writes(const FakeTarget& fake, uint8_t command = 0x84) {
  std::vector<std::pair<uint32_t, size_t>> out;
  for (const auto& f : fake.Frames(command)) out.emplace_back(f.Address(), f.DataLength());
  return out;
}

std::vector<uint8_t> Bytes(uint32_t start, int n) {
  std::vector<uint8_t> d(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) d[size_t(i)] = PatternByte(start + uint32_t(i));
  return d;
}

TEST(ProgramRecords, SixteenByteRecordsMake224ByteBlocks) {
  FakeTarget fake;
  TargetSession session(2);
  RecordingView view(100);
  const std::string path = WriteTempFile("rom.srec", "S00600004844521B\n" + S3Lines(0x400000, 16, 28) +
                                                         "S70500000000FA\n");
  ASSERT_EQ(ProgramRomFile(path.c_str()), 0);
  EXPECT_EQ(Writes(fake), (std::vector<std::pair<uint32_t, size_t>>{{0x400000, 224}, {0x4000E0, 224}}));
  EXPECT_EQ(view.toggles, 2);
  EXPECT_EQ(view.positions.back(), 100);
  EXPECT_TRUE(view.restartEnabled);
  EXPECT_EQ(progressCount, 28);
  for (uint32_t a = 0x400000; a < 0x400000 + 28 * 16; ++a) ASSERT_EQ(fake.flash.at(a), PatternByte(a));
}

TEST(ProgramRecords, SixtyFourByteRecordsGoOutAs245Plus11) {
  FakeTarget fake;
  TargetSession session(3);
  const std::string path = WriteTempFile("rom.srec", S3Lines(0x400000, 64, 8));
  ASSERT_EQ(ProgramRomFile(path.c_str()), 0);
  EXPECT_EQ(Writes(fake), (std::vector<std::pair<uint32_t, size_t>>{
                              {0x400000, 245}, {0x4000F5, 11}, {0x400100, 245}, {0x4001F5, 11}}));
}

TEST(ProgramRecords, GapsCloseBlocksAndLongRecordsAfterAGapGoAlone) {
  FakeTarget fake;
  TargetSession session(9);
  RecordingView view;
  // 0x400000: 3 x 16 bytes; gap; 0x401000: 230 bytes alone, then 16 bytes
  // that follow on but start a new block; end.
  std::string text = S3Lines(0x400000, 16, 3);
  text += RecordLine('3', 0x401000, Bytes(0x401000, 230));
  text += RecordLine('3', 0x4010E6, Bytes(0x4010E6, 16));
  const std::string path = WriteTempFile("rom.srec", text);
  ASSERT_EQ(ProgramRomFile(path.c_str()), 0);
  EXPECT_EQ(Writes(fake, 0x89), (std::vector<std::pair<uint32_t, size_t>>{
                                    {0x400000, 48}, {0x401000, 230}, {0x4010E6, 16}}));
  EXPECT_TRUE(fake.Frames(0x84).empty());
  // One toggle at the gap, one for the block closed by size, none at the end.
  EXPECT_EQ(view.toggles, 2);
}

TEST(ProgramRecords, LongFirstRecordTakesTheNextOneWithIt) {
  FakeTarget fake;
  TargetSession session(2);
  std::string text = RecordLine('3', 0x400000, Bytes(0x400000, 230));
  text += RecordLine('3', 0x4000E6, Bytes(0x4000E6, 16));
  text += RecordLine('3', 0x4000F6, Bytes(0x4000F6, 16));
  const std::string path = WriteTempFile("rom.srec", text);
  ASSERT_EQ(ProgramRomFile(path.c_str()), 0);
  EXPECT_EQ(Writes(fake), (std::vector<std::pair<uint32_t, size_t>>{
                              {0x400000, 245}, {0x4000F5, 1}, {0x4000F6, 16}}));
}

TEST(ProgramRecords, ProgressEveryHundredRecordsInsideBlocks) {
  FakeTarget fake;
  TargetSession session(2);
  RecordingView view(900);
  const std::string path = WriteTempFile("rom.srec", S3Lines(0x400000, 16, 840));
  ASSERT_EQ(ProgramRomFile(path.c_str()), 0);
  EXPECT_EQ(view.positions, (std::vector<int32_t>{199, 299, 399, 499, 599, 699, 900}));
  EXPECT_EQ(fake.Frames(0x84).size(), 60u);
}

TEST(ProgramRecords, FileWithoutDataRecordsWritesNothing) {
  FakeTarget fake;
  TargetSession session(2);
  const std::string path = WriteTempFile("rom.srec", "S00600004844521B\nS70500000000FA\n");
  EXPECT_EQ(ProgramRomFile(path.c_str()), 0);
  EXPECT_TRUE(fake.frames.empty());
}

TEST(ProgramRecords, StopsAtTheCountRecord) {
  FakeTarget fake;
  TargetSession session(2);
  const std::string path =
      WriteTempFile("rom.srec", S3Lines(0x400000, 16, 2) + "S5030002FA\n" + S3Lines(0x400100, 16, 2));
  EXPECT_EQ(ProgramRomFile(path.c_str()), 0);
  EXPECT_EQ(Writes(fake), (std::vector<std::pair<uint32_t, size_t>>{{0x400000, 32}}));
}

// A faulty ROM file is never a programmed one.
TEST(ProgramRecords, FaultyLinesFailWithMinus102) {
  struct Case {
    const char* name;
    std::string badLine;
  };
  std::string corrupted = RecordLine('3', 0x400020, Bytes(0x400020, 16));
  corrupted[20] = corrupted[20] == '0' ? '1' : '0';
  const Case cases[] = {
      {"checksum", corrupted},
      {"non-hex digit", "S3150040002GGG000000000000000000000000000000000\n"},
      {"short line", "S315004000\n"},
  };
  for (const Case& c : cases) {
    FakeTarget fake;
    TargetSession session(2);
    const std::string path = WriteTempFile("rom.srec", S3Lines(0x400000, 16, 2) + c.badLine +
                                                           S3Lines(0x400030, 16, 2));
    EXPECT_EQ(ProgramRomFile(path.c_str()), -102) << c.name;
    EXPECT_NE(LoadStageReason().find("line 3"), std::string::npos) << c.name << ": " << LoadStageReason();
    EXPECT_EQ(fake.flash.count(0x400030), 0u) << c.name;
  }
}

TEST(ProgramRecords, MissingFileIsMinus151AndNothingIsSent) {
  FakeTarget fake;
  TargetSession session(2);
  EXPECT_EQ(ProgramRomFile("/nonexistent/vadra.rom"), -151);
  EXPECT_TRUE(fake.frames.empty());
}

TEST(ProgramRecords, MonitorNotRunningSendsNothing) {
  FakeTarget fake;
  TargetSession session(2, false);
  const std::string path = WriteTempFile("rom.srec", S3Lines(0x400000, 16, 2));
  EXPECT_EQ(ProgramRomFile(path.c_str()), 1);
  EXPECT_TRUE(fake.frames.empty());
}

// The target answering NAK did not program the bytes: the write fails and
// nothing further is sent.
TEST(ProgramRecords, NakToAProgrammingFrameFails) {
  for (int kind : {2, 9}) {
    FakeTarget fake;
    TargetSession session(kind);
    RecordingView view;
    fake.respond = [&](const SentFrame& f, size_t i) {
      return i == 1 ? std::vector<uint8_t>{0x15} : fake.DefaultReply(f);
    };
    const std::string path = WriteTempFile("rom.srec", S3Lines(0x400000, 16, 56));
    EXPECT_EQ(ProgramRomFile(path.c_str()), -1) << "kind " << kind;
    EXPECT_EQ(fake.frames.size(), 2u) << "kind " << kind;
    EXPECT_FALSE(view.restartEnabled);
    EXPECT_NE(LoadStageReason().find("NAK"), std::string::npos) << LoadStageReason();
  }
}

TEST(ProgramRecords, UnansweredBlockFailsWithMinus1) {
  FakeTarget fake;
  TargetSession session(2);
  fake.respond = [](const SentFrame&, size_t) { return std::vector<uint8_t>{}; };
  const std::string path = WriteTempFile("rom.srec", S3Lines(0x400000, 16, 20));
  EXPECT_EQ(ProgramRomFile(path.c_str()), -1);
  EXPECT_EQ(fake.frames.size(), 5u);  // five attempts at the first block, then nothing
}

TEST(WriteBlockTest, ZeroLengthSendsNothing) {
  FakeTarget fake;
  TargetSession session(2);
  EXPECT_EQ(WriteBlock(0x400000, 0), 0);
  EXPECT_TRUE(fake.frames.empty());
}

TEST(ProgramFlat, Kind8Writes128ByteBlocksWithProgressPerBlock) {
  FakeTarget fake;
  TargetSession session(8);
  RecordingView view(512);
  const std::string path = WriteTempFile("rom.srec", "S00600004844521B\n" + S3Lines(0x400000, 32, 2048));
  ASSERT_TRUE(LoadFlatImage(path.c_str()));
  ASSERT_EQ(FlatBlockCount(), 512u);
  ASSERT_EQ(ProgramRomFile(path.c_str()), 0);
  const auto writes = fake.Frames(0x84);
  ASSERT_EQ(writes.size(), 512u);
  std::vector<int32_t> expected;
  for (uint32_t i = 0; i < 512; ++i) {
    EXPECT_EQ(writes[i].Address(), 0x400000 + 128 * i);
    EXPECT_EQ(writes[i].DataLength(), 128u);
    expected.push_back(int32_t(i + 1));
  }
  expected.push_back(512);  // the maximum at the end
  EXPECT_EQ(view.positions, expected);
  EXPECT_EQ(view.toggles, 512);
  EXPECT_EQ(flatImage, nullptr);
  for (uint32_t a = 0x400000; a < 0x410000; ++a) ASSERT_EQ(fake.flash.at(a), PatternByte(a));
}

TEST(ProgramFlat, FailedFlatLoadIsAnError) {
  struct Case {
    const char* name;
    std::string text;
    int result;
  };
  const Case cases[] = {
      {"unreadable file", "", -151},
      {"line not starting with S", S3Lines(0x400000, 16, 4) + "junk\n", -102},
      {"data outside the flat window", S3Lines(0x400000, 16, 2) + S3Lines(0x500000, 16, 1), -102},
  };
  for (const Case& c : cases) {
    FakeTarget fake;
    TargetSession session(8);
    const std::string path = c.text.empty() ? "/nonexistent/vadra.rom" : WriteTempFile("rom.srec", c.text);
    LoadFlatImage(path.c_str());
    EXPECT_EQ(ProgramRomFile(path.c_str()), c.result) << c.name;
    EXPECT_TRUE(fake.frames.empty()) << c.name;
    EXPECT_EQ(flatImage, nullptr) << c.name;
  }
}

TEST(ProgramFlat, NakFailsAndReleasesTheImage) {
  FakeTarget fake;
  TargetSession session(8);
  fake.respond = [&](const SentFrame& f, size_t i) {
    return i == 2 ? std::vector<uint8_t>{0x15} : fake.DefaultReply(f);
  };
  const std::string path = WriteTempFile("rom.srec", S3Lines(0x400000, 32, 64));
  ASSERT_TRUE(LoadFlatImage(path.c_str()));
  EXPECT_EQ(ProgramRomFile(path.c_str()), -1);
  EXPECT_EQ(fake.frames.size(), 3u);
  EXPECT_EQ(flatImage, nullptr);
}

TEST(Restart, SendsRunAtTheKindsRestartAddress) {
  for (int kind = 1; kind <= 10; ++kind) {
    FakeTarget fake;
    TargetSession session(kind);
    EXPECT_TRUE(RestartReceiver());
    ASSERT_EQ(fake.frames.size(), 1u);
    EXPECT_EQ(fake.frames[0].command, 0x82);
    const uint32_t expected = kind == 9 ? 0xC10020 : kind == 10 ? 0xC05020 : 0x400420;
    EXPECT_EQ(fake.frames[0].Address(), expected) << "kind " << kind;
  }
  ReleaseTarget();
  EXPECT_FALSE(RestartReceiver());
}

}  // namespace
}  // namespace vadra
