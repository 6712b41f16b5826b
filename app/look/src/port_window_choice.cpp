#include "vadra/look/port_window_choice.h"

#include "vadra/app/flash_range.h"
#include "vadra/load/monitor_override.h"
#include "vadra/link/port_names.h"

namespace vadra {

namespace {
constexpr int kComButtons = 20;
constexpr int kFirstKindButton = 21;
constexpr int kLastKindButton = 30;
}  // namespace

bool PortWindowChoice::ChooseComRow(int n) {
  if (n < 1 || n > kComButtons) return false;
  portIndex_ = n - 1;
  return true;
}

void PortWindowChoice::ChooseKindButton(int n) {
  if (n < kFirstKindButton || n > kLastKindButton) return;
  kind_ = static_cast<int16_t>(n - 20);
  if (n == kLastKindButton) monitorBaud_ = 38400;
}

std::string PortWindowChoice::PortName(const std::string& device) const {
  return device.empty() ? std::string(portNames[portIndex_]) : device;
}

int PortWindowChoice::ComButtonNamed(const std::string& port) {
  for (int n = 1; n <= kComButtons; ++n) {
    if (port == portNames[n - 1]) return n;
  }
  return 0;
}

int PortWindowChoice::ButtonPressedAtActivation() const {
  if (ArgsStartWith('1')) return 1;
  if (ArgsStartWith('2')) return 2;
  return 0;
}

bool PortWindowChoice::ButtonPressesOk(int n) const {
  return (n == 1 || n == 2) && (ArgsStartWith('1') || ArgsStartWith('2'));
}

bool PortWindowChoice::TakeMonitorFile(const std::string& path, std::string& reason) {
  if (monitorTaken_ && path == monitorTakenPath_ && kind_ == monitorTakenKind_) return true;
  std::shared_ptr<const std::string> image;
  if (!path.empty()) {
    image = LoadMonitorOverride(path.c_str(), kind_, reason);
    if (!image) return false;
  }
  monitorImage_ = std::move(image);
  monitorTaken_ = true;
  monitorTakenPath_ = path;
  monitorTakenKind_ = kind_;
  return true;
}

bool PortWindowChoice::TakeFlashRange(std::string& reason) {
  std::optional<AddressWindow> range;
  if (!FlashRangeFromEnv(range, reason)) return false;
  flashRange_ = range;
  return true;
}

bool PortWindowChoice::Acceptable(const LoadController& controller, const LoadChoice& choice, std::string& reason) {
  if (controller.ChoiceUsable(choice, reason)) return true;
  // The controller's reason names the command line's options; the windows
  // take the monitor from their Monitor file field, which VADRA_MONITOR fills.
  if (NeedsBoardsOwnMonitor(choice)) {
    reason = "Kind " + std::to_string(choice.kind) +
             " needs the board's own monitor. Choose its S-record file as the Monitor file (or name it in " +
             kMonitorEnvVar + " before starting), or choose another kind.";
  }
  return false;
}

LoadChoice PortWindowChoice::AppliedTo(LoadChoice choice, const std::string& port) const {
  choice.port = port;
  choice.kind = kind_;
  choice.monitorBaud = monitorBaud_;
  choice.monitorImage = monitorImage_;
  choice.flashRange = flashRange_;
  return choice;
}

}  // namespace vadra
