// ProgramRomFile, WriteBlock and RestartReceiver against the recording fake:
// how records become blocks, the progress and lamp calls, the flat path of
// kind 8, and the failures that must not pass for a programmed flash. The
// files are read the way the load sequence reads them: once, by the check,
// whose image is what is programmed.
#include <gtest/gtest.h>

#include "fake_target.h"
#include "vadra/base/result_printing.h"
#include "recording_view.h"
#include "vadra/load/flash_program.h"
#include "vadra/rom/rom_check.h"
#include "vadra/kinds/target_kinds.h"

namespace vadra {
namespace {

using testing::FakeSession;
using testing::FakeTarget;
using testing::PatternByte;
using testing::RecordingView;
using testing::RecordLine;
using testing::S3Lines;
using testing::SentFrame;
using testing::WriteTempFile;

// The file checked for the session's kind, as the load sequence reads it
// before anything is erased; the check must pass.
RomImage Checked(const LoadPass& session, const std::string& path) {
  RomCheck check = CheckRomFile(path.c_str(), session.board.row.romPath);
  EXPECT_TRUE(check.ok) << FormatRomCheckError(check);
  return std::move(check.image);
}

ProgramResult Program(LoadPass& session, const std::string& path) {
  return ProgramRomFile(session, Checked(session, path));
}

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
  FakeTarget fake(2);
  RecordingView view(100);
  FakeSession s(fake, true, &view);
  const std::string path = WriteTempFile("rom.srec", "S00600004844521B\n" + S3Lines(0x400000, 16, 28) +
                                                         "S70500000000FA\n");
  ASSERT_TRUE(Program(s.session, path).ok());
  EXPECT_EQ(Writes(fake), (std::vector<std::pair<uint32_t, size_t>>{{0x400000, 224}, {0x4000E0, 224}}));
  EXPECT_EQ(view.toggles, 2);
  EXPECT_EQ(view.positions.back(), 100);
  EXPECT_TRUE(view.restartEnabled);
  EXPECT_EQ(s.session.progressCount, 28);
  EXPECT_EQ(s.session.bytesProgrammed, 28u * 16u);
  for (uint32_t a = 0x400000; a < 0x400000 + 28 * 16; ++a) ASSERT_EQ(fake.flash.at(a), PatternByte(a));
}

TEST(ProgramRecords, SixtyFourByteRecordsGoOutAs245Plus11) {
  FakeTarget fake(3);
  FakeSession s(fake);
  const std::string path = WriteTempFile("rom.srec", S3Lines(0x400000, 64, 8));
  ASSERT_TRUE(Program(s.session, path).ok());
  EXPECT_EQ(Writes(fake), (std::vector<std::pair<uint32_t, size_t>>{
                              {0x400000, 245}, {0x4000F5, 11}, {0x400100, 245}, {0x4001F5, 11}}));
}

TEST(ProgramRecords, GapsCloseBlocksAndLongRecordsAfterAGapGoAlone) {
  FakeTarget fake(9);
  RecordingView view;
  FakeSession s(fake, true, &view);
  // 0x400000: 3 x 16 bytes; gap; 0x401000: 230 bytes alone, then 16 bytes
  // that follow on but start a new block; end.
  std::string text = S3Lines(0x400000, 16, 3);
  text += RecordLine('3', 0x401000, Bytes(0x401000, 230));
  text += RecordLine('3', 0x4010E6, Bytes(0x4010E6, 16));
  const std::string path = WriteTempFile("rom.srec", text);
  ASSERT_TRUE(Program(s.session, path).ok());
  EXPECT_EQ(Writes(fake, 0x89), (std::vector<std::pair<uint32_t, size_t>>{
                                    {0x400000, 48}, {0x401000, 230}, {0x4010E6, 16}}));
  EXPECT_TRUE(fake.Frames(0x84).empty());
  // One toggle at the gap, one for the block closed by size, none at the end.
  EXPECT_EQ(view.toggles, 2);
}

TEST(ProgramRecords, LongFirstRecordTakesTheNextOneWithIt) {
  FakeTarget fake(2);
  FakeSession s(fake);
  std::string text = RecordLine('3', 0x400000, Bytes(0x400000, 230));
  text += RecordLine('3', 0x4000E6, Bytes(0x4000E6, 16));
  text += RecordLine('3', 0x4000F6, Bytes(0x4000F6, 16));
  const std::string path = WriteTempFile("rom.srec", text);
  ASSERT_TRUE(Program(s.session, path).ok());
  EXPECT_EQ(Writes(fake), (std::vector<std::pair<uint32_t, size_t>>{
                              {0x400000, 245}, {0x4000F5, 1}, {0x4000F6, 16}}));
}

TEST(ProgramRecords, ProgressEveryHundredRecordsInsideBlocks) {
  FakeTarget fake(2);
  RecordingView view(900);
  FakeSession s(fake, true, &view);
  const std::string path = WriteTempFile("rom.srec", S3Lines(0x400000, 16, 840));
  ASSERT_TRUE(Program(s.session, path).ok());
  EXPECT_EQ(view.positions, (std::vector<int32_t>{199, 299, 399, 499, 599, 699, 900}));
  EXPECT_EQ(fake.Frames(0x84).size(), 60u);
}

// The check refuses such a file (erasing a board for it would leave it
// blank); an image without records handed in anyway programs nothing.
TEST(ProgramRecords, FileWithoutDataRecordsWritesNothing) {
  FakeTarget fake(2);
  FakeSession s(fake);
  const std::string path = WriteTempFile("rom.srec", "S00600004844521B\nS70500000000FA\n");
  const RomCheck check = CheckRomFile(path.c_str(), RomPath::kRecords);
  EXPECT_FALSE(check.ok);
  ASSERT_TRUE(check.image.records.empty());
  EXPECT_TRUE(ProgramRomFile(s.session, check.image).ok());
  EXPECT_TRUE(fake.frames.empty());
}

TEST(ProgramRecords, StopsAtTheCountRecord) {
  FakeTarget fake(2);
  FakeSession s(fake);
  const std::string path =
      WriteTempFile("rom.srec", S3Lines(0x400000, 16, 2) + "S5030002FA\n" + S3Lines(0x400100, 16, 2));
  EXPECT_TRUE(Program(s.session, path).ok());
  EXPECT_EQ(Writes(fake), (std::vector<std::pair<uint32_t, size_t>>{{0x400000, 32}}));
}

// A faulty ROM file is never a programmed one: the check refuses it at the
// faulty line, before anything is erased, and what it read holds nothing from
// the fault on.
TEST(ProgramRecords, FaultyLinesFailTheCheckAtTheirLine) {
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
    const std::string path = WriteTempFile("rom.srec", S3Lines(0x400000, 16, 2) + c.badLine +
                                                           S3Lines(0x400030, 16, 2));
    const RomCheck check = CheckRomFile(path.c_str(), RomPath::kRecords);
    EXPECT_FALSE(check.ok) << c.name;
    EXPECT_EQ(check.error.line, 3) << c.name;
    EXPECT_NE(FormatRomCheckError(check).find("line 3"), std::string::npos)
        << c.name << ": " << FormatRomCheckError(check);
    EXPECT_EQ(check.image.records.size(), 2u) << c.name;
    for (const RomRecord& r : check.image.records) EXPECT_LT(r.address, 0x400030u) << c.name;
  }
}

TEST(ProgramRecords, MissingFileFailsTheCheck) {
  const RomCheck check = CheckRomFile("/nonexistent/vadra.rom", RomPath::kRecords);
  EXPECT_FALSE(check.ok);
  EXPECT_TRUE(check.image.records.empty());
  EXPECT_NE(FormatRomCheckError(check).find("/nonexistent/vadra.rom"), std::string::npos)
      << FormatRomCheckError(check);
}

TEST(ProgramRecords, MonitorNotRunningSendsNothing) {
  FakeTarget fake(2);
  FakeSession s(fake, false);
  const std::string path = WriteTempFile("rom.srec", S3Lines(0x400000, 16, 2));
  EXPECT_EQ(Program(s.session, path), LoadError::kMonitorNotRunning);
  EXPECT_TRUE(fake.frames.empty());
}

// The target answering NAK did not program the bytes: the block is sent
// again (the same bytes to the same addresses), up to the resend budget; past
// it the write fails and nothing further is sent. Our own monitor NAKs a
// damaged frame too, so each round sends a frame it refuses up to five times
// (as a silent one); a board's own monitor's NAK ends the round at once.
TEST(ProgramRecords, ANakedBlockIsSentAgainUpToTheBudget) {
  const struct {
    int kind;
    int naks;
    bool taken;
  } cases[] = {{9, 1, true}, {9, 3, true}, {9, 4, false}, {2, 4, true}, {2, 19, true}, {2, 20, false}};
  for (const auto& c : cases) {
    const int kind = c.kind, naks = c.naks;
    {
      SCOPED_TRACE("kind " + std::to_string(kind) + ", " + std::to_string(naks) + " NAK(s)");
      FakeTarget fake(kind);
      RecordingView view;
      FakeSession s(fake, true, &view);
      int refused = 0;
      uint32_t second = 0;  // the second block's address
      fake.respond = [&](const SentFrame& f, size_t i) {
        if (i == 1) second = f.Address();
        if (second != 0 && f.Address() == second && refused < naks) {
          ++refused;
          return std::vector<uint8_t>{0x15};
        }
        return fake.DefaultReply(f);
      };
      const std::string path = WriteTempFile("rom.srec", S3Lines(0x400000, 16, 56));
      const ProgramResult r = Program(s.session, path);
      const auto writes = fake.Frames(s.session.board.row.writeCommand);
      if (c.taken) {
        EXPECT_TRUE(r.ok()) << r.reason();
        EXPECT_EQ(s.session.resends, uint32_t(naks));
        EXPECT_EQ(s.session.bytesProgrammed, 56u * 16u);  // each block counted once
        // Each resend begins where the refused frame began and carries the
        // start of its bytes.
        for (int k = 1; k <= naks; ++k) {
          EXPECT_EQ(writes[1 + k].Address(), second);
          EXPECT_LE(writes[1 + k].payload.size(), writes[k].payload.size());
          EXPECT_TRUE(std::equal(writes[1 + k].payload.begin(), writes[1 + k].payload.end(), writes[1].payload.begin()));
        }
        for (uint32_t a = 0x400000; a < 0x400000 + 56 * 16; ++a) ASSERT_EQ(fake.flash.at(a), PatternByte(a)) << a;
        continue;
      }
      EXPECT_EQ(r, LoadError::kBlockFailed);
      EXPECT_EQ(fake.frames.size(), 1u + size_t(naks));
      EXPECT_FALSE(view.restartEnabled);
      EXPECT_NE(r.reason().find("NAK"), std::string::npos) << r.reason();
      EXPECT_NE(r.reason().find("sent 4 times"), std::string::npos) << r.reason();
      // Only the first block was confirmed.
      EXPECT_EQ(s.session.bytesProgrammed, writes[0].DataLength());
    }
  }
}

// A silent block gets the frame layer's five sendings. A monitor that still
// answers a ping has it sent again, up to the budget (the line lost the
// frames or their answers); one that does not is gone and not asked again.
TEST(ProgramRecords, UnansweredBlockFailsTheProgramming) {
  const struct {
    bool answersPings;
    size_t frames;
  } cases[] = {{false, 5u}, {true, 5u * 4u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answersPings ? "pings answered" : "board gone");
    FakeTarget fake(2);
    fake.answersPings = c.answersPings;
    FakeSession s(fake);
    fake.respond = [](const SentFrame&, size_t) { return std::vector<uint8_t>{}; };
    const std::string path = WriteTempFile("rom.srec", S3Lines(0x400000, 16, 20));
    const ProgramResult r = Program(s.session, path);
    EXPECT_EQ(r, LoadError::kBlockFailed);
    EXPECT_NE(r.reason().find("no answer"), std::string::npos) << r.reason();
    EXPECT_EQ(fake.frames.size(), c.frames);  // all at the first block, then nothing
    EXPECT_EQ(s.session.resends, c.frames - 1);
    EXPECT_EQ(s.session.bytesProgrammed, 0u);
  }
}

TEST(WriteBlockTest, ZeroLengthSendsNothing) {
  FakeTarget fake(2);
  FakeSession s(fake);
  EXPECT_EQ(WriteBlock(s.session, 0x400000, 0), 0);
  EXPECT_TRUE(fake.frames.empty());
}

TEST(ProgramFlat, Kind8Writes128ByteBlocksWithProgressPerBlock) {
  FakeTarget fake(8);
  RecordingView view(512);
  FakeSession s(fake, true, &view);
  const std::string path = WriteTempFile("rom.srec", "S00600004844521B\n" + S3Lines(0x400000, 32, 2048));
  const RomCheck check = CheckRomFile(path.c_str(), RomPath::kFlat);
  ASSERT_TRUE(check.ok) << FormatRomCheckError(check);
  ASSERT_EQ(check.flatBlocks, 512u);
  EXPECT_EQ(check.ProgressMaximum(), 512);
  ASSERT_TRUE(ProgramRomFile(s.session, check.image).ok());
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
  EXPECT_EQ(s.session.bytesProgrammed, 512u * 128u);
  for (uint32_t a = 0x400000; a < 0x410000; ++a) ASSERT_EQ(fake.flash.at(a), PatternByte(a));
}

// A file the flat path cannot take fails its check at the line that says so.
TEST(ProgramFlat, FailedFlatReadFailsTheCheck) {
  struct Case {
    const char* name;
    std::string text;
    int line;
  };
  const Case cases[] = {
      {"unreadable file", "", 0},
      {"line not starting with S", S3Lines(0x400000, 16, 4) + "junk\n", 5},
      {"data outside the flat window", S3Lines(0x400000, 16, 2) + S3Lines(0x500000, 16, 1), 3},
  };
  for (const Case& c : cases) {
    const std::string path = c.text.empty() ? "/nonexistent/vadra.rom" : WriteTempFile("rom.srec", c.text);
    const RomCheck check = CheckRomFile(path.c_str(), RomPath::kFlat);
    EXPECT_FALSE(check.ok) << c.name;
    EXPECT_EQ(check.error.line, c.line) << c.name << ": " << FormatRomCheckError(check);
    EXPECT_FALSE(check.error.reason.empty()) << c.name;
  }
}

// Programming takes only an image read for the kind's path, and the flat
// path only records inside its window; anything else sends nothing. The last
// case is an image no flat check would pass, handed in labelled flat.
TEST(ProgramFlat, ImageUnfitForTheKindIsRefusedAndSendsNothing) {
  struct Case {
    const char* name;
    int kind;
    RomPath readAs, labelledAs;
    std::string text;
  };
  const Case cases[] = {
      {"flat image on a record-path kind", 2, RomPath::kFlat, RomPath::kFlat, S3Lines(0x400000, 16, 4)},
      {"record image on the flat kind", 8, RomPath::kRecords, RomPath::kRecords, S3Lines(0x400000, 16, 4)},
      {"flat image outside the window", 8, RomPath::kRecords, RomPath::kFlat, S3Lines(0x500000, 16, 4)},
  };
  for (const Case& c : cases) {
    FakeTarget fake(c.kind);
    FakeSession s(fake);
    const std::string path = WriteTempFile("rom.srec", c.text);
    RomCheck check = CheckRomFile(path.c_str(), c.readAs);
    ASSERT_TRUE(check.ok) << c.name << ": " << FormatRomCheckError(check);
    check.image.romPath = c.labelledAs;
    const ProgramResult r = ProgramRomFile(s.session, check.image);
    EXPECT_EQ(r, LoadError::kFileFaulty) << c.name;
    EXPECT_NE(r.reason().find(path), std::string::npos) << c.name << ": " << r.reason();
    EXPECT_TRUE(fake.frames.empty()) << c.name;
    EXPECT_EQ(s.session.bytesProgrammed, 0u) << c.name;
  }
}

TEST(ProgramFlat, NakFails) {
  FakeTarget fake(8);
  FakeSession s(fake);
  fake.respond = [&](const SentFrame& f, size_t) {
    return f.Address() == 0x400100 ? std::vector<uint8_t>{0x15} : fake.DefaultReply(f);
  };
  const std::string path = WriteTempFile("rom.srec", S3Lines(0x400000, 32, 64));
  const RomCheck check = CheckRomFile(path.c_str(), RomPath::kFlat);
  ASSERT_TRUE(check.ok) << FormatRomCheckError(check);
  const ProgramResult r = ProgramRomFile(s.session, check.image);
  EXPECT_EQ(r, LoadError::kBlockFailed);
  EXPECT_NE(r.reason().find("NAK"), std::string::npos) << r.reason();
  // Two blocks, then the third in four rounds of five sendings: our own
  // monitor's NAK may be a damaged frame's.
  EXPECT_EQ(fake.frames.size(), 2u + 4u * 5u);
  EXPECT_EQ(s.session.flash.firstUnwritten, 0x400100u);
}

TEST(Restart, SendsRunAtTheKindsRestartAddress) {
  for (int kind = 1; kind <= 10; ++kind) {
    FakeTarget fake(kind);
    FakeSession s(fake);
    EXPECT_TRUE(RestartReceiver(s.session));
    ASSERT_EQ(fake.frames.size(), 1u);
    EXPECT_EQ(fake.frames[0].command, 0x82);
    const uint32_t expected = kind == 9 ? 0xC10020 : kind == 10 ? 0xC05020 : 0x400420;
    EXPECT_EQ(fake.frames[0].Address(), expected) << "kind " << kind;
    // Without a link there is nothing to send it on.
    s.session.Release();
    EXPECT_FALSE(RestartReceiver(s.session)) << "kind " << kind;
    EXPECT_EQ(fake.frames.size(), 1u);
  }
}

}  // namespace
}  // namespace vadra
