#include "vadra/look/remembered_choice.h"

#include <cerrno>
#include <cstdlib>

#include "vadra/kinds/target_kinds.h"

namespace vadra {

namespace {

constexpr char kPortKey[] = "port";
constexpr char kKindKey[] = "kind";
constexpr char kRomFileKey[] = "romFile";
constexpr char kMonitorFileKey[] = "monitorFile";

// A kind of the kind table written as a decimal number (blanks around it
// allowed), else 0.
int16_t KindFrom(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(begin, &end, 10);
  if (end == begin || errno != 0) return 0;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0' || value < 1 || value > 0x7FFF) return 0;
  const auto kind = static_cast<int16_t>(value);
  return FindTargetKind(kind) != nullptr ? kind : int16_t{0};
}

}  // namespace

RememberedFields RememberedFields::Load(const ChoiceStore& store) {
  RememberedFields r;
  r.port = store.Read(kPortKey);
  r.kind = KindFrom(store.Read(kKindKey));
  r.romFile = store.Read(kRomFileKey);
  r.monitorFile = store.Read(kMonitorFileKey);
  return r;
}

void RememberedFields::SavePortChoice(ChoiceStore& store, const std::string& port, int16_t kind,
                                      const std::string& monitorFile) {
  store.Write(kPortKey, port);
  store.Write(kKindKey, std::to_string(kind));
  store.Write(kMonitorFileKey, monitorFile);
  store.Flush();
}

void RememberedFields::SaveRomFile(ChoiceStore& store, const std::string& romFile) {
  store.Write(kRomFileKey, romFile);
  store.Flush();
}

}  // namespace vadra
