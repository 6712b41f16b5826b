// One line into DecodeRecordLine, held in an allocation of exactly its size.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "vadra/rom/record_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto line = std::make_unique<char[]>(size);
  // An empty input may come with a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (size > 0) std::memcpy(line.get(), data, size);
  std::uint8_t out[vadra::kMaxRecordData];
  std::uint32_t address = 0;
  // Starting at -1 makes a return of 0 that never set the length abort below.
  int length = -1;
  std::string reason;
  const int r = vadra::DecodeRecordLine(std::string_view(line.get(), size), address, length, out, &reason);
  if (r == 0 && (length < 0 || length > vadra::kMaxRecordData)) std::abort();
  if (r != 0 && (r != -1 || reason.empty())) std::abort();
  return 0;
}
