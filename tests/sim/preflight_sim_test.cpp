// A ROM file that cannot be programmed is refused before the port is
// opened: every case gets its reason, the board sees not one character and
// keeps its flash. And what was checked is what is programmed, whatever
// happens to the file on disk afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "recording_view.h"
#include "simulated_choice.h"
#include "simulated_load.h"
#include "rom_fixture.h"
#include "vadra/app/load_controller.h"
#include "vadra/app/load_stages.h"
#include "vadra/app/status_texts.h"
#include "vadra/kinds/target_kinds.h"
#include "vadra/sim/simulated_target.h"

namespace vadra {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::RecordingView;

// A record line with its line end.
std::string Record(int type, uint32_t address, const std::vector<uint8_t>& data, int countDelta = 0) {
  // A non-zero countDelta makes the record's count disagree with its data; the row with -4 uses it
  // to get a line whose checksum is refused.
  return testing::RecordLine(type, address, data, countDelta) + "\n";
}

// Counts up from first, so each byte tells its offset: Bytes(32, 1) holds 1 to 32, and the byte at
// offset 0x10 is 0x11. The cast wraps past 255. The overlap rows depend on these values.
std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

// What the loader's end did on the line: sent, set, purged or held a break.
size_t LoaderEvents(sim::SimulatedTarget& rig) {
  // The count is taken from the line's own transcript, not from the loader's report, so zero shows
  // that the loader's end did nothing at all on the line.
  const auto events = rig.line().Transcript();
  return static_cast<size_t>(std::count_if(events.begin(), events.end(), [](const sim::LineEvent& e) {
    return e.side == sim::LineSide::Loader;
  }));
}

constexpr char kHeader[] = "S00600004844521B\n";
constexpr char kEnd[] = "S70500000000FA\n";

class Preflight : public ::testing::Test {
 public:
  // Public because the rows' lambdas call it through a Preflight reference, which gives no access
  // to protected members; for the same reason they get dir_ as an argument.
  std::string Write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is handed out. Binary mode keeps the ELF and raw bytes as given.
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }

 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A slash, as in parameterised test names, would otherwise split the directory name into two
    // levels.
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = fs::temp_directory_path() / ("vadra_preflight_" + std::to_string(::getpid()) + "_" + name);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // With an error code a failed removal does not throw out of the clean-up.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

struct PreflightRow {
  const char* name;
  int kind;
  std::function<std::string(Preflight&, const fs::path& dir)> file;  // the ROM file's path
  const char* reason;  // part of the refusal's reason; null: the file is taken and loads
  std::optional<AddressWindow> flashRange = {};  // the operator's
};

TEST_F(Preflight, AFileThatCannotBeProgrammedNeverReachesTheBoard) {
  using P = Preflight;
  // Reasons name the record's whole range, first to last byte: 32 bytes at 0x3FFFF0 end at
  // 0x40000F, though only the first 16 lie below 0x400000. The flash range given includes its last
  // address, so 32 bytes at 0xC7FFE0, ending at 0xC7FFFF, are still taken.
  const std::vector<PreflightRow> rows = {
      {"below the flash", 2,
       [](P& p, auto&) { return p.Write("a.rom", kHeader + Record(3, 0x3FFFF0, Bytes(32, 1)) + kEnd); },
       "line 2: data at 0x3FFFF0..0x40000F lie outside the flash of target kind 2"},
      {"past the flash range given", 9,
       [](P& p, auto&) { return p.Write("a.rom", kHeader + Record(3, 0xC7FFF0, Bytes(32, 1)) + kEnd); },
       "line 2: data at 0xC7FFF0..0xC8000F lie outside the flash range 0xC00000..0xC7FFFF given with "
       "--flash-range",
       AddressWindow{0xC00000, 0xC7FFFF}},
      {"inside the flash range given", 10,
       [](P& p, auto&) { return p.Write("a.rom", kHeader + Record(3, 0xC7FFE0, Bytes(32, 1)) + kEnd); },
       nullptr, AddressWindow{0xC00000, 0xC7FFFF}},
      {"overlap, different data", 9,
       [](P& p, auto&) {
         return p.Write("a.rom",
                        kHeader + Record(3, 0xC00000, Bytes(32, 1)) + Record(3, 0xC00010, Bytes(16, 7)) + kEnd);
       },
       "line 3: 0xC00010 gets 0x07 here but 0x11 from line 2"},
      {"overlap, same data", 9,
       [](P& p, auto&) {
         return p.Write("a.rom",
                        kHeader + Record(3, 0xC00000, Bytes(32, 1)) + Record(3, 0xC00010, Bytes(16, 17)) + kEnd);
       },
       nullptr},
      {"kind 8, bad checksum", 8,
       [](P& p, auto&) {
         std::string bad = Record(3, 0x400000, Bytes(32, 1));
         bad[bad.size() - 2] = bad[bad.size() - 2] == '0' ? '1' : '0';
         return p.Write("a.rom", kHeader + Record(3, 0x400020, Bytes(32, 1)) + bad + kEnd);
       },
       "line 3: checksum mismatch"},
      {"kind 8, count shorter than the data", 8,
       [](P& p, auto&) { return p.Write("a.rom", kHeader + Record(3, 0x400000, Bytes(32, 1), -4) + kEnd); },
       "line 2: checksum mismatch"},
      {"kind 8, S2 records", 8,
       [](P& p, auto&) { return p.Write("a.rom", kHeader + Record(2, 0x400000, Bytes(32, 1)) + kEnd); },
       "line 2: S2 record"},
      {"Intel HEX below the flash range given", 9,
       [](P& p, auto&) { return p.Write("a.hex", ":10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n"); },
       "line 1: data at 0x000000..0x00000F lie outside the flash range 0xC00000..0xC7FFFF",
       AddressWindow{0xC00000, 0xC7FFFF}},
      {"ELF cut short", 9, [](P& p, auto&) { return p.Write("a.bin", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10)); },
       "offset 0x0: the ELF header is cut short"},
      {"binary without a base", 9, [](P& p, auto&) { return p.Write("a.bin", std::string("\0\x01\x02\x03", 4)); },
       "a binary ROM file needs --base ADDR"},
      {"FIFO", 9,
       [](P&, const fs::path& dir) {
         // Nobody writes to this FIFO, and an ordinary open for reading would wait for a writer,
         // so the refusal has to come without such an open or the test hangs.
         const std::string path = (dir / "fifo.rom").string();
         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
         return path;
       },
       "fifo.rom is not a regular file"},
      {"directory", 9, [](P&, const fs::path& dir) { return dir.string(); }, "Is a directory"},
      {"2 GB sparse file", 9,
       [](P& p, auto&) {
         const std::string path = p.Write("big.rom", kHeader);
         // The ull suffix matters: 2 << 30 is 2^31, one more than a 32-bit int can hold.
         fs::resize_file(path, 2ull << 30);  // holes: no disk space taken
         return path;
       },
       "big.rom is larger than 67108864 bytes"},
  };
  for (const PreflightRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A new board for each row, so the event and erase counts below belong to this row alone.
    sim::SimulatedTargetOptions options;
    options.board.kind = row.kind;
    sim::SimulatedTarget rig(options);
    const std::string rom = row.file(*this, dir_);
    RecordingView view(20ms);
    LoadChoice choice = testing::SimulatedChoice(row.kind, rig);
    choice.flashRange = row.flashRange;
    const LoadReport report = testing::RunOneLoad(view, choice, rom);
    if (row.reason == nullptr) {
      EXPECT_EQ(report.outcome, LoadOutcome::Done) << report.reason;
    } else {
      EXPECT_EQ(report.outcome, LoadOutcome::RomFileFaulty);
      // Only part of the reason is compared, so a row can leave out text around it, such as the
      // temporary directory's path.
      EXPECT_NE(report.reason.find(row.reason), std::string::npos) << report.reason;
      EXPECT_EQ(report.flashState, "flash untouched");
      EXPECT_EQ(view.Statuses().back(), status::kRomError);
      EXPECT_EQ(LoaderEvents(rig), 0u) << "the board was spoken to";
      EXPECT_EQ(rig.State().erases, 0u);
    }
    std::error_code ec;
    // The directory row's path is dir_ itself. Earlier rows have removed their files, so it is
    // empty and would really be deleted, and the next row could not write its file.
    if (rom != dir_.string()) fs::remove(rom, ec);
  }
}

// The file is cut short on disk while the board erases: the load programs
// the records that were checked, all of them.
TEST_F(Preflight, AFileCutShortDuringTheEraseStillProgramsWhatWasChecked) {
  sim::SimulatedTargetOptions options;
  options.board.kind = 9;
  sim::SimulatedTarget rig(options);
  const uint32_t size = 4096;
  const std::string rom = testing::WriteRomFile((dir_ / "vadra.rom").string(), 0xC00000, size);
  RecordingView view(20ms);
  bool truncated = false;
  // The view calls this while the load is running, so the cut comes after the file was checked and
  // before programming. The flag keeps it to one successful cut; 40 bytes leave only a fragment of
  // the 4096-byte ROM's records.
  view.onStatus = [&](const std::string& s) {
    if (s == status::kErasing && !truncated) truncated = ::truncate(rom.c_str(), 40) == 0;
  };
  LoadChoice choice = testing::SimulatedChoice(9, rig);
  choice.verifyUnknownRead = true;  // the model board's monitor reads
  const LoadReport report = testing::RunOneLoad(view, choice, rom);
  // If the cut never happened, the checks below would pass without proving anything.
  ASSERT_TRUE(truncated);
  EXPECT_EQ(report.outcome, LoadOutcome::Done) << report.reason;
  EXPECT_EQ(report.bytesProgrammed, size);
  EXPECT_EQ(report.flashState, "flash written and verified within the file's ranges");
  std::vector<uint8_t> flash;
  // Peek looks into the model board's flash directly, so the bytes are proved apart from the
  // loader's own claim of having verified them.
  ASSERT_TRUE(rig.board().Peek(0xC00000, size, flash));
  for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(flash[i], testing::RomByte(0xC00000 + i)) << i;
}

}  // namespace
}  // namespace vadra
