#pragma once
// A stage table that needs no board: every stage succeeds at once unless a
// test replaces it.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "vadra/app/load_stages.h"

namespace vadra::test {

// A check that passed, for a file of `lines` lines.
inline RomCheck PassedCheck(const std::string& path, RomPath romPath, int lines) {
  RomCheck c;
  c.ok = true;
  c.image.path = path;
  c.image.romPath = romPath;
  c.image.lines = lines;
  return c;
}

inline LoadStages QuickStages() {
  LoadStages s;
  s.connectTarget = [](LoadPass&) { return ConnectResult(Found::kBootFirmware); };
  s.downloadMonitor = [](LoadPass&) { return DownloadResult(Downloaded::kStarted); };
  s.checkRomFile = [](const std::string& path, const TargetKindRow& row, const RomInput&,
                      const std::optional<AddressWindow>&) {
    return PassedCheck(path, row.romPath, 10);
  };
  s.eraseFlash = [](LoadPass&) { return EraseResult(); };
  s.programRomFile = [](LoadPass&, const RomImage&) {
    return ProgramResult();
  };
  s.restartReceiver = [](LoadPass&) { return true; };
  return s;
}

// Holds the stages that pass it while it is closed, so a test can look at the
// windows while a stage owns the link. It must be open again before the
// windows go, or their shutdown waits for the held stage.
class Gate {
 public:
  void Close() {
    std::lock_guard lock(m_);
    closed_ = true;
  }
  void Open() {
    {
      std::lock_guard lock(m_);
      closed_ = false;
    }
    cv_.notify_all();
  }
  void Pass() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return !closed_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool closed_ = false;
};

// The stage at which a fake load fails; None completes. Programming that
// ends asks for Restart Receiver, as the real one does; each restart the
// windows send counts in `restarts`.
enum class Failing { None, Connect, Download, Erase, Program, Verify, CompletedThenProgram };

inline LoadStages StagesFailingIn(Failing failing, std::atomic<int>& restarts) {
  LoadStages s = QuickStages();
  s.restartReceiver = [&restarts](LoadPass&) {
    ++restarts;
    return true;
  };
  s.programRomFile = [](LoadPass& session, const RomImage&) {
    session.flash = {FlashState::Kind::kWritten};
    session.EnableRestart();
    return ProgramResult();
  };
  switch (failing) {
    case Failing::Connect:
      s.connectTarget = [](LoadPass&) { return ConnectResult(Fail(ProtocolError::kNoAnswer, "no answer")); };
      break;
    case Failing::Download:
      s.downloadMonitor = [](LoadPass&) { return DownloadResult(Fail(LoadError::kBlockFailed, "block 3")); };
      break;
    case Failing::Erase:
      s.eraseFlash = [](LoadPass&) { return EraseResult(Fail(LoadError::kEraseFailed, "no status")); };
      break;
    case Failing::Program:
      s.programRomFile = [](LoadPass& session, const RomImage&) {
        session.flash = {FlashState::Kind::kPartlyWritten, 512, 1024, 0xC00200};
        return ProgramResult(Fail(LoadError::kBlockFailed, "flash block at 0xC00200: no answer"));
      };
      break;
    case Failing::Verify:
      s.verifyFlash = [](LoadPass&, const RomImage&) {
        return VerifyResult(Fail(LoadError::kDiffers, "16 bytes differ"));
      };
      break;
    case Failing::None:
    case Failing::CompletedThenProgram: break;  // the test changes programming after the first load
  }
  return s;
}

}  // namespace vadra::test
