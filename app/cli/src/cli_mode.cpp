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
    {[](const CliOptions& o) {
       const int others = int(!o.read.empty()) + int(o.eraseOnly) + int(o.verifyOnly) + int(o.check) + int(o.listPorts);
       return (o.identify || o.dryRun) && (others > 0 || (o.identify && o.dryRun));
     },
     "--identify and --dry-run exclude each other and --read, --erase-only, --verify-only, --check and --list-ports"},
    {[](const CliOptions& o) { return o.identify && o.restart; },
     "--identify changes nothing on the board: not with --restart"},
    {[](const CliOptions& o) { return o.read.empty() != o.out.empty(); }, "--read and --out go together"},
    {[](const CliOptions& o) { return o.verifyOnly && o.noVerify; },
     "--verify-only and --no-verify exclude each other"},
    {[](const CliOptions& o) { return o.verifyUnknownRead && o.noVerify; },
     "--verify and --no-verify exclude each other"},
};

}  // namespace

CliMode ModeOf(const CliOptions& options) {
  if (options.identify) return CliMode::kIdentify;
  if (options.dryRun) return CliMode::kDryRun;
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
