#pragma once
// What a run that only asks (--identify) or stops before the erase
// (--dry-run) says at its end, as lines and as --json's "identify" object.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vadra/app/board_identity.h"
#include "vadra/app/load_controller.h"

namespace vadra::cli {

// The lines after a board's own end lines; none for the other modes or a
// run that did not complete.
std::vector<std::string> ModeEndLines(LoadMode::Kind mode, const LoadReport& report);

nlohmann::json IdentityJson(const BoardIdentity& identity);

}  // namespace vadra::cli
