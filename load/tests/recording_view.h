#pragma once
#include <vector>

#include "vadra/load/load_pass.h"

namespace vadra::testing {

// Keeps every view call; given to the session under test.
class RecordingView : public LoadView {
 public:
  explicit RecordingView(int32_t maximum = 160) : maximum(maximum) {}
  void ToggleActivityLamp() override { ++toggles; }
  void SetProgressPosition(int32_t p) override { positions.push_back(p); }
  int32_t ProgressMaximum() const override { return maximum; }
  void EnableRestartButton() override { restartEnabled = true; }

  int32_t maximum;
  int toggles = 0;
  std::vector<int32_t> positions;
  bool restartEnabled = false;
};

}  // namespace vadra::testing
