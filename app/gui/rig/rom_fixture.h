#pragma once
// What a run against the simulated board needs around it: a scratch current
// directory holding a ROM file, since the loader always reads "vadra.rom"
// from there.
#include <QDir>
#include <QTemporaryDir>
#include <cstdint>
#include <string>
#include <vector>

namespace vadra::rig {

// The data bytes the fixture puts at `offset` from the flash base.
uint8_t FixtureByte(uint32_t offset);

// Writes an S-record file of `records` S3 records of 32 data bytes each from
// `base` upwards, between an S0 header and an S7 end record.
bool WriteRomFile(const QString& path, uint32_t base, int records);

// A fresh directory made current for the object's life; the previous current
// directory comes back afterwards.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  bool ok() const { return ok_; }
  QString path() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
  QString previous_;
  bool ok_ = false;
};

}  // namespace vadra::rig
