#pragma once
// The stage operations the load sequence calls, as one table. The default
// binds the loader's own connect, download, check, erase and programming;
// tests may swap single entries (a stage that fails on cue) and keep the rest.
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include <cstdint>
#include <vector>

#include "vadra/app/memory_read.h"
#include "vadra/image/load_results.h"
#include "vadra/image/rom_check.h"
#include "vadra/target/connect.h"
#include "vadra/target/target_session.h"

namespace vadra {

// The ROM-file check stage, called with the choice's RomInput. A check given
// as (path, row) alone, as the windows' file probe and most tests give it,
// is called without the input; called as (path, row), the check reads the
// file by the default input (its format recognised from its content).
class RomFileCheck {
 public:
  using Check = std::function<RomCheck(const std::string& path, const TargetKindRow& row, const RomInput& input)>;

  RomFileCheck() = default;
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, RomFileCheck> &&
             std::is_invocable_r_v<RomCheck, F&, const std::string&, const TargetKindRow&, const RomInput&>)
  RomFileCheck(F check) : check_(std::move(check)) {}
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, RomFileCheck> &&
             !std::is_invocable_v<F&, const std::string&, const TargetKindRow&, const RomInput&> &&
             std::is_invocable_r_v<RomCheck, F&, const std::string&, const TargetKindRow&>)
  RomFileCheck(F check)
      : check_([check = std::move(check)](const std::string& path, const TargetKindRow& row,
                                          const RomInput&) mutable { return check(path, row); }) {}

  RomCheck operator()(const std::string& path, const TargetKindRow& row, const RomInput& input) const {
    return check_(path, row, input);
  }
  RomCheck operator()(const std::string& path, const TargetKindRow& row) const {
    return check_(path, row, RomInput{});
  }
  explicit operator bool() const { return static_cast<bool>(check_); }

 private:
  Check check_;
};

struct LoadStages {
  // Before anything is read or sent: false with the reason for a choice that
  // must not reach a board. Empty: every choice is taken.
  std::function<bool(const SessionChoice&, std::string& reason)> checkChoice;
  std::function<ConnectResult(TargetSession&)> connectTarget;
  std::function<DownloadResult(TargetSession&)> downloadMonitor;
  // Reads and checks the ROM file once for the kind, as the choice's input
  // says, before anything is erased; what it read is what is programmed.
  RomFileCheck checkRomFile;
  std::function<EraseResult(TargetSession&)> eraseFlash;
  std::function<ProgramResult(TargetSession&, const RomImage&)> programRomFile;
  std::function<bool(TargetSession&)> restartReceiver;
  // Reads the programmed flash back and compares it with the image. Empty:
  // nothing is verified.
  std::function<VerifyResult(TargetSession&, const RomImage&)> verifyFlash;
  // Appends `length` bytes of target memory from `address` (LoadMode::kRead).
  std::function<ReadResult(TargetSession&, uint32_t address, uint32_t length, std::vector<uint8_t>& out)>
      readMemory;
};

// The loader's real operations (target/ and image/).
LoadStages DefaultLoadStages();

}  // namespace vadra
