#pragma once
// What the windows remember between runs: the port, the target kind, the ROM
// file and the board's own monitor file. Each front end keeps them where its
// system keeps a user's settings (a settings file, the registry) behind
// ChoiceStore; which values are kept, under which names, and which are left
// out as making no sense is decided here for all of them.
#include <cstdint>
#include <string>

namespace vadra {

// Text values under names; an absent name reads as empty.
class ChoiceStore {
 public:
  virtual ~ChoiceStore() = default;
  virtual std::string Read(const char* name) const = 0;
  virtual void Write(const char* name, const std::string& value) = 0;
  // After a group of writes: the values are kept even if the program ends now.
  virtual void Flush() {}
};

struct RememberedFields {
  // A port name as the session takes it: a row of portNames, a device path
  // or another address. Empty: nothing remembered.
  std::string port;
  int16_t kind = 0;         // 0: nothing remembered
  std::string romFile;      // absolute path; empty: "vadra.rom" in the current directory
  std::string monitorFile;  // empty: the kind's carried monitor

  // Values that make no sense (a kind out of range) are left out.
  static RememberedFields Load(const ChoiceStore& store);
  // The port window's OK: port, kind and monitor file.
  static void SavePortChoice(ChoiceStore& store, const std::string& port, int16_t kind,
                             const std::string& monitorFile);
  static void SaveRomFile(ChoiceStore& store, const std::string& romFile);
};

}  // namespace vadra
