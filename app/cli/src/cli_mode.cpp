#include "cli_mode.h"

namespace vadra::cli {
namespace {

// Checked here rather than with CLI11's excludes() and needs(): those would
// list the relations in --help and word the errors their own way. In the
// order they are checked; the first broken one is said.
struct OptionRule {
  bool (*broken)(const CliOptions&);
  const char* error;
};
constexpr OptionRule kOptionRules[] = {
    {[](const CliOptions& o) { return int(!o.read.empty()) + int(o.eraseOnly) + int(o.verifyOnly) > 1; },
     "--read, --erase-only and --verify-only exclude each other"},
    {[](const CliOptions& o) { return o.read.empty() != o.out.empty(); }, "--read and --out go together"},
    {[](const CliOptions& o) { return o.verifyOnly && o.noVerify; },
     "--verify-only and --no-verify exclude each other"},
    {[](const CliOptions& o) { return o.verifyUnknownRead && o.noVerify; },
     "--verify and --no-verify exclude each other"},
};

}  // namespace

CliMode ModeOf(const CliOptions& options) {
  if (options.listPorts) return CliMode::kListPorts;
  if (options.check) return CliMode::kCheck;
  if (!options.read.empty()) return CliMode::kRead;
  if (options.eraseOnly) return CliMode::kEraseOnly;
  if (options.verifyOnly) return CliMode::kVerifyOnly;
  return CliMode::kLoad;
}

std::optional<std::string> OptionConflict(const CliOptions& options) {
  for (const OptionRule& rule : kOptionRules) {
    if (rule.broken(options)) return rule.error;
  }
  return std::nullopt;
}

}  // namespace vadra::cli
