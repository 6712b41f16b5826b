#include "vadra/load/rom_fit.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

#include "load_text.h"

namespace vadra {
namespace {

using load_text::Hex;

// The check has refused data past 0xFFFFFFFF, so every address here fits.
std::string Address(uint64_t a) { return Hex(static_cast<uint32_t>(a)); }

std::string Range(uint64_t first, uint64_t last) { return Address(first) + ".." + Address(last); }

std::string Hex2(uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

// Why data at first..last may not be programmed, or empty when they may.
std::string Outside(uint64_t first, uint64_t last, const TargetKindRow& row,
                    const std::optional<AddressWindow>& flashRange) {
  if (row.FlashWindowKnown()) {
    const uint64_t base = row.flashBase, end = base + row.flashSize;
    if (first < base || last >= end) {
      return "data at " + Range(first, last) + " lie outside the flash of target kind " + std::to_string(row.kind) +
             " (" + Range(base, end - 1) + ")";
    }
  }
  if (flashRange && (first < flashRange->first || last > flashRange->last)) {
    return "data at " + Range(first, last) + " lie outside the flash range " +
           Range(flashRange->first, flashRange->last) + " given with --flash-range (VADRA_FLASH_RANGE for the windows)";
  }
  return {};
}

// Two records that give one address different values.
struct Clash {
  size_t record;   // the later one in file order
  uint64_t address;
  size_t earlier;  // the last one before it that wrote the address
};

// Among the records before `end` (file order): the first that gives a byte a
// value an earlier record gave differently, at the lowest such address in
// it. The records are walked by address, so no map of the flash is needed:
// only where two or more of them cover an address are its bytes compared,
// which keeps a file of millions of small records as cheap as its sort.
std::optional<Clash> FirstClash(const RomImage& rom, size_t end) {
  const std::vector<RomRecord>& records = rom.records;
  const auto start = [&](size_t i) { return uint64_t{records[i].address}; };
  const auto stop = [&](size_t i) { return uint64_t{records[i].address} + records[i].length; };
  const auto byte = [&](size_t i, uint64_t at) { return rom.Data(records[i])[at - records[i].address]; };

  // Records that follow each other upwards cannot clash: most files.
  bool ascending = true;
  uint64_t reached = 0;
  for (size_t i = 0; i < end && ascending; ++i) {
    if (records[i].length == 0) continue;
    ascending = start(i) >= reached;
    reached = stop(i);
  }
  if (ascending) return std::nullopt;

  // By address, then file order: the address above, the index below.
  std::vector<uint64_t> order;
  order.reserve(end);
  for (size_t i = 0; i < end; ++i) {
    if (records[i].length != 0) order.push_back(start(i) << 32 | i);
  }
  std::sort(order.begin(), order.end());
  const auto indexAt = [&](size_t k) { return static_cast<size_t>(order[k] & 0xFFFFFFFFu); };

  std::optional<Clash> first;
  std::vector<size_t> covering;  // the records that cover `at`
  size_t next = 0;               // the next record of `order` to cover an address
  uint64_t at = 0;
  for (;;) {
    std::erase_if(covering, [&](size_t i) { return stop(i) <= at; });
    if (covering.empty()) {
      if (next == order.size()) break;
      at = start(indexAt(next));
    }
    while (next < order.size() && start(indexAt(next)) == at) covering.push_back(indexAt(next++));
    // Until a record begins or ends, the same records cover every address.
    uint64_t until = next < order.size() ? start(indexAt(next)) : std::numeric_limits<uint64_t>::max();
    for (const size_t i : covering) until = std::min(until, stop(i));
    if (covering.size() == 1) {
      at = until;
      continue;
    }
    for (; at < until; ++at) {
      // The first writer's value is every later one's until one differs.
      const size_t writer = *std::min_element(covering.begin(), covering.end());
      const uint8_t value = byte(writer, at);
      size_t differs = std::numeric_limits<size_t>::max();
      for (const size_t i : covering) {
        if (byte(i, at) != value) differs = std::min(differs, i);
      }
      if (differs == std::numeric_limits<size_t>::max() || (first && first->record <= differs)) continue;
      size_t earlier = writer;
      for (const size_t i : covering) {
        if (i < differs) earlier = std::max(earlier, i);
      }
      first = Clash{differs, at, earlier};
    }
  }
  return first;
}

}  // namespace

bool CheckRomFits(RomCheck& check, const TargetKindRow& row, const std::optional<AddressWindow>& flashRange) {
  const RomImage& rom = check.image;
  // The first record outside a window; a clash before it is met first.
  size_t outside = rom.records.size();
  std::string why;
  for (size_t i = 0; i < rom.records.size(); ++i) {
    const RomRecord& r = rom.records[i];
    if (r.length == 0) continue;
    why = Outside(r.address, uint64_t{r.address} + r.length - 1, row, flashRange);
    if (!why.empty()) {
      outside = i;
      break;
    }
  }
  if (const std::optional<Clash> clash = FirstClash(rom, outside)) {
    const RomRecord& r = rom.records[clash->record];
    const RomRecord& earlier = rom.records[clash->earlier];
    const uint8_t here = rom.Data(r)[clash->address - r.address];
    const uint8_t before = rom.Data(earlier)[clash->address - earlier.address];
    check.ok = false;
    check.error = {r.line, Address(clash->address) + " gets " + Hex2(here) + " here but " + Hex2(before) +
                               " from line " + std::to_string(earlier.line)};
    return false;
  }
  if (outside < rom.records.size()) {
    check.ok = false;
    check.error = ErrorAtRecord(rom, rom.records[outside], why);
    return false;
  }
  return true;
}

RomCheck CheckRomFileFor(const char* path, const TargetKindRow& row, const std::optional<AddressWindow>& flashRange) {
  RomCheck check = CheckRomFile(path, row.romPath);
  if (check.ok) CheckRomFits(check, row, flashRange);
  return check;
}

RomCheck CheckRomFileFor(const char* path, const TargetKindRow& row, const RomInput& input,
                         const std::optional<AddressWindow>& flashRange) {
  RomCheck check = CheckRomFile(path, row.romPath, input);
  if (check.ok) CheckRomFits(check, row, flashRange);
  return check;
}

}  // namespace vadra
