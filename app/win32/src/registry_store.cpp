/*
 * Keeps named settings as values of one key under HKEY_CURRENT_USER, UTF-8 for callers and UTF-16
 * in the registry. Each operation opens the key anew, so no handle is held between calls. Read,
 * Write and Flush fail silently; Remove alone reports its outcome.
 */
#include "vadra/win32/registry_store.h"

#include <windows.h>

#include "vadra/link/win32_text.h"

namespace vadra::win32 {

RegistryStore::RegistryStore(std::wstring key) : key_(std::move(key)) {}

// An empty result may mean a missing key or value, an unsupported type or a stored empty string.
std::string RegistryStore::Read(const char* name) const {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
  const std::wstring value = WideFromUtf8(name);
  DWORD type = 0;
  DWORD bytes = 0;
  std::string out;
  // This first query fetches only the type and the size in bytes.
  if (::RegQueryValueExW(key, value.c_str(), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS) {
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && bytes > 0) {
      // One more character than asked for: a stored string need not end in NUL.
      std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
      // Counted in bytes: "COM1" stored with its NUL takes 10, giving a buffer of 6 characters. A
      // value that has grown since the first query fails the second and reads as empty.
      DWORD got = bytes;
      if (::RegQueryValueExW(key, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &got) ==
          ERROR_SUCCESS) {
        out = Utf8FromWide(text.c_str());
      }
    } else if (type == REG_DWORD && bytes == sizeof(DWORD)) {
      // A number set by hand (or by an administrator's policy) reads as its digits.
      DWORD number = 0;
      DWORD got = sizeof number;
      if (::RegQueryValueExW(key, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&number), &got) ==
          ERROR_SUCCESS) {
        out = std::to_string(number);
      }
    }
  }
  ::RegCloseKey(key);
  return out;
}

void RegistryStore::Write(const char* name, const std::string& value) {
  HKEY key = nullptr;
  // Opens the key, or creates it on the first write.
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;  // nothing is remembered, as without settings at all
  }
  // Stored as REG_SZ with its NUL counted, so a number set by hand becomes a string once written.
  const std::wstring text = WideFromUtf8(value);
  ::RegSetValueExW(key, WideFromUtf8(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
}

void RegistryStore::Flush() {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
  ::RegFlushKey(key);
  ::RegCloseKey(key);
}

// Takes the subkeys too; false also when the key was not there.
bool RegistryStore::Remove() { return ::RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str()) == ERROR_SUCCESS; }

}  // namespace vadra::win32
