#include "line_narrator.h"

#include <cstdio>

namespace vadra::cli {
namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kAck = 0x06, kNak = 0x15, kPing = 0x05;

const char* CommandName(uint8_t command) {
  switch (command) {
    case 0x80: return "read";
    case 0x81: return "write memory";
    case 0x82: return "call";
    case 0x83: return "sector erase";
    case 0x84: return "program";
    case 0x86: return "rate change";
    case 0x87: return "erase (first command)";
    case 0x89: return "program";
    case 0x8A: return "checksum";
    case 0x8B: return "offers";
    case 0x8F: return "erase";
    case 0x92: return "data";
    default: return "command";
  }
}

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

const char* WakeName(WakeStyle wake) {
  switch (wake) {
    case WakeStyle::kPingAt38400: return "pings at 38400";
    case WakeStyle::kKind9Message: return "the kind 9 message at 9600 8O1, then pings";
    case WakeStyle::kKind5Message: return "the kind 5 message, then break, wake-up request and sync";
    case WakeStyle::kKind1Handshake: return "pings at 9600, else the 19200 handshake, then sync";
    case WakeStyle::kBreakAndSync: return "break, wake-up request and sync at 9600";
  }
  return "?";
}

const char* ModeName(LoadMode::Kind mode) {
  switch (mode) {
    case LoadMode::Kind::kLoad: return "load";
    case LoadMode::Kind::kEraseOnly: return "erase only";
    case LoadMode::Kind::kVerifyOnly: return "verify only";
    case LoadMode::Kind::kRead: return "read";
    case LoadMode::Kind::kIdentify: return "identify";
    case LoadMode::Kind::kDryRun: return "dry run";
  }
  return "?";
}

}  // namespace

std::string PlanLine(const std::string& label, const LoadChoice& choice, const LoadMode& mode) {
  const TargetKindRow* row = FindTargetKind(choice.kind);
  if (row == nullptr) return "port " + label + ", kind " + std::to_string(choice.kind);
  const bool ours = MonitorOriginOf(choice, *row) == MonitorOrigin::kOurs;
  std::string plan = "port " + label + ", kind " + std::to_string(choice.kind) + " (" + ModeName(mode.kind) +
                     "): wake-up by " + WakeName(row->wake);
  if (row->registerSetUp) plan += "; registers set up after it";
  plan += ours ? "; the loader's own monitor" : "; the board's own monitor";
  if (mode.kind == LoadMode::Kind::kIdentify) return plan + "; nothing downloaded";
  plan += row->romPath == RomPath::kFlat ? "; flat path (128-byte blocks)" : "; record path";
  if (ours && choice.fast && mode.kind == LoadMode::Kind::kLoad) plan += "; the fast stage offered";
  if (mode.kind == LoadMode::Kind::kLoad) plan += choice.verify ? "; verify after programming" : "; no verify";
  return plan + "; up to " + std::to_string(choice.retries) + " retries";
}

LineNarrator::LineNarrator(int level, std::string prefix) : level_(level), prefix_(std::move(prefix)) {}

void LineNarrator::Say(const std::string& text) { std::fprintf(stderr, "%s%s\n", prefix_.c_str(), text.c_str()); }

void LineNarrator::Opened(const std::string& name, const std::string& device) {
  std::lock_guard lk(mu_);
  Say("opened " + name + (device == name ? "" : " (" + device + ")"));
  haveSettings_ = false;
  sentFrames_.clear();
}

void LineNarrator::Configured(const LineSettings& s) {
  std::lock_guard lk(mu_);
  if (haveSettings_ && s == settings_) return;
  haveSettings_ = true;
  settings_ = s;
  static const char kParity[] = "NOEMS";
  Say("line " + std::to_string(s.baudRate) + " " + std::to_string(s.dataBits) +
      (s.parity < 5 ? kParity[s.parity] : '?') + (s.stopBits == 2 ? "2" : "1"));
}

void LineNarrator::Break() {
  std::lock_guard lk(mu_);
  Say("break sent");
}

bool LineNarrator::FrameReader::Take(uint8_t b, std::vector<uint8_t>& idle) {
  if (bytes.empty()) {
    if (b == kStx) bytes.push_back(b);
    else idle.push_back(b);
    return false;
  }
  bytes.push_back(b);
  if (bytes.size() == 2 && b != 0x00) {  // not a frame after all
    idle.insert(idle.end(), bytes.begin(), bytes.end());
    bytes.clear();
    return false;
  }
  // 02 00 cmd len payload[len] sum 03
  return bytes.size() >= 4 && bytes.size() == size_t{bytes[3]} + 6u;
}

void LineNarrator::Sent(const uint8_t* data, size_t n) {
  std::lock_guard lk(mu_);
  std::vector<uint8_t> idle;
  for (size_t i = 0; i < n; ++i) {
    if (!out_.Take(data[i], idle)) continue;
    FrameSent(out_.bytes);
    out_.bytes.clear();
  }
  if (level_ >= 2 && !idle.empty() && idle.front() == kPing) Say("> ping");
}

void LineNarrator::Received(const uint8_t* data, size_t n) {
  std::lock_guard lk(mu_);
  std::vector<uint8_t> idle;
  for (size_t i = 0; i < n; ++i) {
    if (!in_.Take(data[i], idle)) continue;
    FrameReceived(in_.bytes);
    in_.bytes.clear();
  }
  for (uint8_t b : idle) {
    if (b == kNak) Say("< NAK: the board refused");
    else if (b == kAck && level_ >= 2) Say("< ACK");
  }
}

void LineNarrator::FrameSent(const std::vector<uint8_t>& frame) {
  if (frame.back() != kEtx) return;
  const uint8_t command = frame[2];
  const size_t length = frame[3];
  const bool addressed = length >= 4;
  const uint32_t address =
      addressed ? uint32_t{frame[4]} << 24 | uint32_t{frame[5]} << 16 | uint32_t{frame[6]} << 8 | frame[7] : 0;
  const std::string at = addressed ? " at " + Hex(address, 6) : "";
  if (!sentFrames_.insert({command, address}).second) {
    Say("frame " + Hex(command, 2) + " (" + CommandName(command) + ")" + at + " sent again");
  }
  if (level_ >= 2) Say("> " + Hex(command, 2) + " " + CommandName(command) + ", " + std::to_string(length) + " bytes" + at);
  if (command == 0x8F) Say("waiting for the erase to end");
}

void LineNarrator::FrameReceived(const std::vector<uint8_t>& frame) {
  if (level_ >= 2 && frame.back() == kEtx) {
    Say("< " + Hex(frame[2], 2) + " " + CommandName(frame[2]) + ", " + std::to_string(frame[3]) + " bytes");
  }
}

}  // namespace vadra::cli
