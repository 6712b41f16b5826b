#pragma once
// What monitor download and programming need from the loader window: the
// activity lamp, the progress bar's position and maximum, and the Restart
// Receiver button. The load sequence's controller implements it; with no view
// set the calls go nowhere (tests, tools).
#include <cstdint>

namespace vadra {

class LoadView {
 public:
  virtual ~LoadView() = default;
  // Blinks the "Up Load in Progress" lamp (Shape5).
  virtual void ToggleActivityLamp() = 0;
  // Sets ProgressBar1's position and repaints it before returning.
  virtual void SetProgressPosition(int32_t position) = 0;
  virtual int32_t ProgressMaximum() const = 0;
  // Enables Button6.
  virtual void EnableRestartButton() = 0;
};

// The process-wide view; nullptr detaches. The caller keeps it alive while set.
void SetLoadView(LoadView* view);
LoadView* GetLoadView();

}  // namespace vadra
