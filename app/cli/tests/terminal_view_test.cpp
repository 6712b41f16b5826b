// The terminal view's progress: which style a run gets, each tenth said once
// and in order however the bar moves, no cursor movement off the bar, and
// programming counted in the bytes the target confirmed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console_output.h"
#include "progress_style.h"
#include "terminal_view.h"

namespace vadra::cli {
namespace {

TEST(ProgressStyle, AutoDrawsTheBarOnlyOnATerminalThatTakesCursorMovements) {
  struct Case {
    const char* choice;
    bool terminal;
    const char* term;
    ProgressStyle style;
  };
  const Case cases[] = {
      {"auto", true, "xterm-256color", ProgressStyle::kBar},
      {"auto", true, "dumb", ProgressStyle::kPlain},
      {"auto", true, "", ProgressStyle::kPlain},
      {"auto", true, nullptr, ProgressStyle::kPlain},
      {"auto", false, "xterm", ProgressStyle::kPlain},
      {"plain", true, "xterm", ProgressStyle::kPlain},
      {"bar", false, nullptr, ProgressStyle::kBar},
      {"none", true, "xterm", ProgressStyle::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.choice) + (c.terminal ? " terminal " : " pipe ") + (c.term ? c.term : "(unset)"));
    EXPECT_EQ(ProgressStyleFor(c.choice, c.terminal, c.term), c.style);
  }
}

// One board's view writing into memory.
class ViewOnMemory {
 public:
  explicit ViewOnMemory(ProgressStyle style) {
    file_ = open_memstream(&text_, &size_);
    out_ = std::make_unique<ConsoleOutput>(file_, style == ProgressStyle::kBar, 1);
    view_ = std::make_unique<TerminalView>(loop_, *out_, TerminalView::Options{false, "", 0, style},
                                           [this] { return sent; });
  }
  ~ViewOnMemory() {
    view_.reset();
    out_.reset();
    std::fclose(file_);
    std::free(text_);
  }
  TerminalView& view() { return *view_; }
  std::string Text() {
    std::fflush(file_);
    return std::string(text_, size_);
  }
  // The percents of the plain progress lines, in order.
  std::vector<int> Percents() {
    std::vector<int> percents;
    std::istringstream in(Text());
    for (std::string line; std::getline(in, line);) {
      const size_t open = line.find(" (");
      if (line.rfind("progress ", 0) == 0 && open != std::string::npos) {
        percents.push_back(std::atoi(line.c_str() + open + 2));
      }
    }
    return percents;
  }
  uint64_t sent = 0;

 private:
  char* text_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_ = nullptr;
  InterfaceLoop loop_;
  std::unique_ptr<ConsoleOutput> out_;
  std::unique_ptr<TerminalView> view_;
};

const std::vector<int> kEveryTenth = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};

TEST(PlainProgress, SaysEachTenthOnceAndInOrderHoweverTheBarMoves) {
  struct Case {
    const char* what;
    int32_t max;
    std::vector<int32_t> positions;
  };
  std::vector<int32_t> everyStep;
  for (int32_t p = 1; p <= 1027; ++p) everyStep.push_back(p);
  const Case cases[] = {
      {"a bar that jumps from 40 to 100 %", 160, {1, 22, 36, 50, 64, 160}},
      {"one step at a time", 1027, everyStep},
      {"straight to the end", 2050, {1, 2050}},
      {"steps that cross several tenths, and one back", 1027, {1, 199, 299, 499, 450, 999, 1027}},
      {"the end said twice", 160, {1, 80, 160, 160}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewOnMemory m(ProgressStyle::kPlain);
    m.view().SetProgressRange(0, c.max);
    m.view().SetProgressVisible(true);
    for (int32_t p : c.positions) m.view().SetProgressPosition(p);
    EXPECT_EQ(m.Percents(), kEveryTenth) << m.Text();
  }
}

TEST(PlainProgress, ANewRangeCountsItsTenthsAgainAndNoneWritesAnEscape) {
  ViewOnMemory m(ProgressStyle::kPlain);
  for (int32_t max : {160, 2050}) {
    m.view().SetProgressRange(0, max);
    m.view().SetProgressVisible(true);
    m.view().SetProgressPosition(max / 2);
    m.view().SetProgressPosition(max);
    m.view().SetStatus("Loading vadra.rom");
  }
  std::vector<int> twice = kEveryTenth;
  twice.insert(twice.end(), kEveryTenth.begin(), kEveryTenth.end());
  EXPECT_EQ(m.Percents(), twice) << m.Text();
  EXPECT_EQ(m.Text().find('\033'), std::string::npos) << m.Text();
}

TEST(PlainProgress, NoneSaysNoProgressButEveryStatus) {
  ViewOnMemory m(ProgressStyle::kNone);
  m.view().SetProgressRange(0, 160);
  m.view().SetProgressVisible(true);
  m.view().SetProgressPosition(160);
  m.view().SetStatus("DEMON is Running ... ");
  EXPECT_EQ(m.Text(), "DEMON is Running ... \n");
}

// Fast mode streams compressed blocks: the line carries far fewer bytes than
// the target programs, so programming counts the target's confirmations.
TEST(ProgressCounts, ProgrammingCountsTheConfirmedBytesTheLineTheSentOnes) {
  ViewOnMemory plain(ProgressStyle::kPlain);
  ViewOnMemory bar(ProgressStyle::kBar);
  for (ViewOnMemory* m : {&plain, &bar}) {
    m->view().SetProgressRange(0, 2050);
    m->view().SetProgressVisible(true);
    m->sent = 900;  // what the stream put on the line, and no more
    m->view().SetTransferProgress({16384, 65536, 2.0});
    m->view().SetProgressPosition(512);
    m->view().SetTransferProgress({65536, 65536, 8.0});
    m->view().SetProgressPosition(2050);
  }
  EXPECT_NE(plain.Text().find("progress 512/2050 (20%), 16.0 KB of 64.0 KB programmed\n"), std::string::npos)
      << plain.Text();
  EXPECT_NE(plain.Text().find("progress 2050/2050 (100%), 64.0 KB of 64.0 KB programmed\n"), std::string::npos)
      << plain.Text();
  // The bar's last drawing: every count of the same bytes over the same time.
  const std::string drawn = bar.Text();
  EXPECT_NE(drawn.find("100%  2050/2050  64.0 KB of 64.0 KB  8192 B/s  0:00 left"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find('\033'), std::string::npos) << drawn;  // the bar is redrawn in place
}

}  // namespace
}  // namespace vadra::cli
