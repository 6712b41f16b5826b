#include "vadra/protocol/target_tables.h"

#include "vadra/kinds/target_kinds.h"

namespace vadra {
namespace {

template <typename Entry>
void Take(Entry& into, const Entry& from) {
  if (from.enabled) into = from;
}

}  // namespace

void TargetTables::ResetTargetTables(int16_t selectedKind) {
  for (WindowEntry& w : windowTable) w = WindowEntry{};
  for (DeviceSlotEntry& s : deviceSlotTable) s = DeviceSlotEntry{};
  for (ByteRegisterEntry& b : byteRegisterTable) b.enabled = false;
  scratchAddress = 0;
  targetKind = selectedKind;
}

void TargetTables::ApplyTargetProfile() {
  const TargetKindRow* row = FindTargetKind(targetKind);
  if (row == nullptr || row->registers == nullptr) return;
  const RegisterProfile& p = *row->registers;
  registerLayout = kRegisterLayout330;
  registerBase = kRegisterBlock;
  scratchAddress = kStubRam;
  deviceTablesEnabled = true;
  windowTable[0] = kWindow0;
  Take(windowTable[1], p.window1);
  Take(windowTable[2], p.window2);
  if (p.byteRegisters)
    for (int n = 0; n < 8; ++n) Take(byteRegisterTable[n], kByteRegisters[n]);
  for (int n = 0; n < 4; ++n) Take(deviceWordTable[n], p.deviceWords[n]);
  constexpr int kProfileSlotEntries[4] = {0, 3, 9, 10};
  for (int i = 0; i < 4; ++i) Take(deviceSlotTable[kProfileSlotEntries[i]], p.deviceSlots[i]);
}

}  // namespace vadra
