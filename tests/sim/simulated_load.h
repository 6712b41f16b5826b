#pragma once
// One whole load on the simulated board, as the operator's Start runs it: a
// controller made from the choice, the ROM file chosen, Start, the interface
// loop until the load has ended, then Shutdown.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "recording_view.h"
#include "vadra/app/load_controller.h"

namespace vadra::testing {

inline LoadReport RunOneLoad(RecordingView& view, const LoadChoice& choice, const std::string& rom,
                             std::chrono::seconds bound = std::chrono::seconds(60), LoadMode mode = {}) {
  LoadController controller(view, choice);
  view.controller = &controller;
  controller.SetMode(std::move(mode));
  EXPECT_TRUE(controller.SetRomFileChoice(rom));
  controller.Start();
  EXPECT_TRUE(view.RunUntilEnded(bound)) << "the load did not end";
  EXPECT_TRUE(controller.Shutdown());
  view.controller = nullptr;
  return controller.LastReport();
}

}  // namespace vadra::testing
