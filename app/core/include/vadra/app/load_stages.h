#pragma once
// The stage operations the load sequence calls, as one table. The default
// binds the loader's own connect, download, erase and programming; tests may
// swap single entries (a stage that fails on cue) and keep the rest.
#include <cstdint>
#include <functional>
#include <string>

namespace vadra {

class LoadController;

struct LoadStages {
  std::function<void()> resetTargetTables;
  std::function<void()> applyTargetProfile;
  std::function<int()> connectTarget;        // 1 firmware, 2 monitor running, else none
  std::function<int()> downloadMonitor;      // unsigned result below 2 is success
  std::function<int()> eraseFlash;           // 0, -100, other
  std::function<bool(const char*)> loadFlatImage;
  std::function<int()> flatBlockCount;
  std::function<void()> freeFlatImage;
  std::function<int(const char*)> countRomLines;
  std::function<int(const char*)> programRomFile;  // 0, 1, other
  std::function<bool()> restartReceiver;
  // The whole-file check of a ROM file for a target kind: true when it can be
  // programmed; otherwise `reason` says why ("line 57: checksum mismatch").
  std::function<bool(const char* path, int kind, std::string& reason)> checkRomFile;
  // The target kind setting of the port window (selectedKind).
  std::function<int()> selectedKind;
  // After a failed connect: false with the reason when the port itself could
  // not be opened ("port /dev/ttyUSB0 is in use").
  std::function<bool(std::string& reason)> portUsable;
  // Why the last download, erase or programming failed, in a few words.
  std::function<std::string()> stageReason;
  // Destroys the link (and the eraser bound to it), closing the port.
  std::function<void()> releaseTarget;
  // Routes the image layer's lamp, progress and Button6 calls to `c`
  // (nullptr detaches).
  std::function<void(LoadController* c)> attachView;
};

// The loader's real operations (target/ and image/).
LoadStages DefaultLoadStages();

}  // namespace vadra
