#pragma once
// The remembered choice in the registry: text values under one key of the
// user's part (HKEY_CURRENT_USER).
#include <string>

#include "vadra/look/remembered_choice.h"

namespace vadra::win32 {

// Where the program keeps its choice.
inline constexpr wchar_t kProgramKey[] = L"Software\\vadra-load";

class RegistryStore : public ChoiceStore {
 public:
  // `key` below HKEY_CURRENT_USER; made at the first write.
  explicit RegistryStore(std::wstring key = kProgramKey);
  std::string Read(const char* name) const override;
  void Write(const char* name, const std::string& value) override;
  void Flush() override;

  const std::wstring& Key() const { return key_; }
  // Removes the key and its values (tests).
  bool Remove();

 private:
  std::wstring key_;
};

}  // namespace vadra::win32
