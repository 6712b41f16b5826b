/*
 * Answers a request for help or the version on standard output and otherwise hands the arguments
 * to RunProgram, whose result becomes the exit code.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "vadra/gui/program.h"

namespace {

constexpr char kUsage[] =
    "vadra-load " VADRA_VERSION ": the operator windows that program a receiver board's flash\n"
    "over one serial line.\n"
    "Usage: vadra-load [1|2] [Qt options]\n"
    "\n"
    "Options:\n"
    "  1, 2          choose COM1 or COM2 and press OK by itself; with any arguments at all\n"
    "                the first OK also presses Start\n"
    "  -h, --help    print this help and exit\n"
    "  --version     print the version and exit\n"
    "Other arguments go to Qt (for example -platform offscreen).\n"
    "\n"
    "Environment:\n"
    "  VADRA_COMn     the device COMn opens (else /dev/ttyS<n-1>)\n"
    "  VADRA_MONITOR  the board's own monitor, an S-record file (kinds 9 and 10 need it)\n"
    "  VADRA_FLASH_RANGE\n"
    "                 LO:HI, the board's flash window (such as 0xC00000:0xC7FFFF): ROM\n"
    "                 file data outside it are refused before anything is sent\n";

}  // namespace

int main(int argc, char** argv) {
  // Settled before RunProgram is entered, so these two answers end with code 0 without starting
  // the windows. The vector holds copies of the arguments, so argv itself reaches RunProgram as it
  // was given.
  switch (vadra::AnswerBeforeWindows(std::vector<std::string>(argv, argv + argc))) {
    case vadra::EarlyAnswer::Help:
      std::fputs(kUsage, stdout);
      return 0;
    case vadra::EarlyAnswer::Version:
      std::puts("vadra-load " VADRA_VERSION);
      return 0;
    // Leaves the switch for the normal start below.
    case vadra::EarlyAnswer::None:
      break;
  }
  return vadra::RunProgram(argc, argv);
}
