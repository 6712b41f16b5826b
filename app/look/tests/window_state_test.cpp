// What the windows decide apart from drawing: the loader window's rows after
// a load and its presses while nothing may be pressed, the port window's
// command-line shortcut and the choice it hands on, and the command line's
// answers before any window exists.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "recording_view.h"
#include "vadra/look/argument_text.h"
#include "vadra/app/load_texts.h"
#include "vadra/look/loader_window_state.h"
#include "vadra/look/port_window_choice.h"
#include "vadra/link/port_names.h"

namespace vadra::testing {
namespace {

// Each case starts from a fresh state, so the rows depend only on the outcome and on whether a
// Transfer came before Ended. The flash and cause rows get a text from each report, while the
// other two are optional.
TEST(LoaderWindowState, TheEndOfALoadFillsOnlyTheRowsItLeft) {
  const TransferProgress part{12288, 65536, 4.0};
  struct Case {
    LoadOutcome outcome;
    bool programmed;  // the counts row showed the bytes of a pass
    std::string cause;
    // No value means the row keeps what it shows, which differs from an empty text that would
    // clear it.
    std::optional<std::string> romFile;
    std::optional<std::string> counts;
  };
  const Case cases[] = {
      {LoadOutcome::Done, true, "", std::nullopt, texts::CompletedText(part, VerifyShown::kVerified)},
      // Completed, and the reason says what it leaves unproven.
      {LoadOutcome::DoneUnproven, true, "no answer", std::nullopt, texts::CompletedText(part, VerifyShown::kVerified)},
      {LoadOutcome::ProgramFailed, true, "no answer", std::nullopt, texts::WrittenText(part)},
      // Nothing was programmed: the hint stays.
      {LoadOutcome::NoConnection, false, "no answer", std::nullopt, std::nullopt},
      {LoadOutcome::RomFileFaulty, false, "no answer", "no answer", std::nullopt},
  };
  for (const Case& c : cases) {
    LoaderWindowState state;
    if (c.programmed) state.Transfer(part);
    LoadReport report;
    report.outcome = c.outcome;
    // The reason is set for Done as well, whose expected cause is empty: the outcome, not the
    // presence of a reason, decides whether the cause row shows it.
    report.reason = "no answer";
    report.flashState = "flash erased, nothing written";
    // This too is the same for each case. ProgramFailed still expects the plain written count, so
    // a verify result in the report doesn't turn a failed load into a completed one.
    report.verify = VerifyShown::kVerified;
    const LoadEndRows rows = state.Ended(report);
    EXPECT_EQ(rows.flash, report.flashState);
    EXPECT_EQ(rows.cause, c.cause) << int(c.outcome);
    EXPECT_EQ(rows.romFile, c.romFile) << int(c.outcome);
    EXPECT_EQ(rows.counts, c.counts) << int(c.outcome);
  }
}

TEST(LoaderWindowState, NothingActsWithoutTheControllerOrBehindTheFatalWindow) {
  RecordingView view;
  LoaderWindowState state;
  EXPECT_EQ(state.PressStart(false), LoaderWindowState::Press::Refused);
  EXPECT_FALSE(state.TakeRomFile("other.rom"));
  EXPECT_FALSE(state.Buttons().chooseRomFile);

  // Declared after the view it is given, so it is destroyed first.
  LoadController controller(view, {}, DefaultLoadStages());
  state.UseController(controller);
  const LoaderButtons idle = state.Buttons();
  EXPECT_TRUE(idle.start && idle.chooseRomFile);
  EXPECT_FALSE(idle.restart);  // until a load has completed
  ASSERT_TRUE(state.BeginCheck());
  // The name is still vadra.rom because the other.rom offered before the controller was attached
  // was refused and left no trace.
  EXPECT_EQ(state.Hint(true), texts::CheckingHint("vadra.rom"));

  state.SetFatal();
  const LoaderButtons fatal = state.Buttons();
  EXPECT_FALSE(fatal.start || fatal.restart || fatal.chooseRomFile);
  EXPECT_EQ(state.PressStart(true), LoaderWindowState::Press::Refused);
  EXPECT_FALSE(state.BeginCheck());
  EXPECT_EQ(state.Hint(false), std::nullopt);
  // The controller is idle, so the refusals above come from the fatal state and not from a running
  // load.
  EXPECT_FALSE(controller.Busy());
  EXPECT_TRUE(controller.Shutdown());
}

TEST(PortWindowChoice, TheCommandLineShortcut) {
  struct Case {
    std::string args;
    int pressedAtActivation;
    // Which COM buttons also press OK doesn't follow the number given: with "2 fast" COM 1 does so
    // too, while COM 3 doesn't even for "3".
    bool comOnePressesOk, comThreePressesOk, shrinks;
  };
  // Only the first character picks the button, so "12" presses 1. "3" presses nothing, yet as a
  // non-empty argument it still shrinks the window.
  const Case cases[] = {
      {"", 0, false, false, false},      {"1", 1, true, false, true},
      {"2 fast", 2, true, false, true},  {"3", 0, false, false, true},
      {"12", 1, true, false, true},
  };
  for (const Case& c : cases) {
    PortWindowChoice choice;
    choice.SetCommandArgs(c.args);
    EXPECT_EQ(choice.ButtonPressedAtActivation(), c.pressedAtActivation) << '"' << c.args << '"';
    EXPECT_EQ(choice.ButtonPressesOk(1), c.comOnePressesOk) << '"' << c.args << '"';
    EXPECT_EQ(choice.ButtonPressesOk(3), c.comThreePressesOk) << '"' << c.args << '"';
    EXPECT_EQ(choice.ShrinksAtOk(), c.shrinks) << '"' << c.args << '"';
  }
}

TEST(PortWindowChoice, OkReplacesOnlyWhatTheWindowHasControlsFor) {
  PortWindowChoice choice;
  // Rows run from 1 to 20, so 21 is turned down.
  EXPECT_FALSE(choice.ChooseComRow(21));
  ASSERT_TRUE(choice.ChooseComRow(12));
  // Kind buttons are numbered from 21, so 30 is kind 30 - 20 = 10, the last one.
  choice.ChooseKindButton(30);
  choice.ChooseKindButton(31);  // no such button: kind 10 stays
  // Rows count from 1 and the name table from 0: row 12 is entry 11. A device name passed in wins
  // over the row, as the next check shows.
  EXPECT_EQ(choice.PortName(""), portNames[11]);
  EXPECT_EQ(choice.PortName("/dev/ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(PortWindowChoice::ComButtonNamed(portNames[19]), 20);
  EXPECT_EQ(PortWindowChoice::ComButtonNamed("/dev/ttyUSB0"), 0);

  std::string reason;
  EXPECT_FALSE(choice.TakeMonitorFile("/no/such/monitor.s19", reason));
  EXPECT_FALSE(reason.empty());
  // An empty path is accepted and means no monitor file, unlike the unreadable path above, which
  // fails with a reason.
  ASSERT_TRUE(choice.TakeMonitorFile("", reason));

  LoadChoice made;
  made.simulatedBoard = true;
  // Filled in beforehand so that the null expected below proves AppliedTo replaced it, whereas
  // simulatedBoard, which has no control, must survive.
  made.monitorImage = std::make_shared<const std::string>("S0");
  const LoadChoice handed = choice.AppliedTo(made, choice.PortName(""));
  EXPECT_EQ(handed.port, portNames[11]);
  EXPECT_EQ(handed.kind, 10);
  EXPECT_EQ(handed.monitorBaud, 38400);
  EXPECT_EQ(handed.monitorImage, nullptr);  // no file named: the kind's carried monitor
  EXPECT_TRUE(handed.simulatedBoard);
}

TEST(AnswerBeforeWindows, TheFirstHelpOrVersionDecides) {
  using Args = std::vector<std::string>;
  // Options are matched whole and in order: -help and --versions match nothing, and an unrelated
  // argument such as "2" is passed over until the first match.
  const std::pair<Args, EarlyAnswer> cases[] = {
      {{"vadra-load"}, EarlyAnswer::None},
      {{"vadra-load", "1", "-platform", "offscreen"}, EarlyAnswer::None},
      {{"vadra-load", "-h"}, EarlyAnswer::Help},
      {{"vadra-load", "2", "--version", "--help"}, EarlyAnswer::Version},
      {{"vadra-load", "--help", "--version"}, EarlyAnswer::Help},
      {{"vadra-load", "-help", "--versions"}, EarlyAnswer::None},
      {{"--help"}, EarlyAnswer::None},  // the program's own name
  };
  for (const auto& [args, answer] : cases) {
    // Every list holds at least one entry, which back() needs.
    EXPECT_EQ(AnswerBeforeWindows(args), answer) << args.back();
  }
}

}  // namespace
}  // namespace vadra::testing
