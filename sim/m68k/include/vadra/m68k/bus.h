#pragma once
// What the processor sees outside itself: memory and devices over a 24-bit,
// byte-addressed, big-endian bus, in byte, word and long accesses.
//
// The processor masks every address to 24 bits before it reaches the bus and
// never issues a word or long access at an odd address (that is an address
// error, dealt with inside the processor). A long access is one call; a
// device that cares about the order of the two word cycles can split it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vadra::sim {

inline constexpr uint32_t kAddressMask = 0x00FFFFFF;

class Bus {
 public:
  // AcknowledgeInterrupt's answer when no device supplies a vector: the
  // processor takes the autovector of the level (vector 24 + level).
  static constexpr int kAutovector = -1;
  // The answer for an acknowledge nobody responds to (vector 24).
  static constexpr int kSpurious = 24;

  virtual ~Bus() = default;

  virtual uint8_t Read8(uint32_t address) = 0;
  virtual uint16_t Read16(uint32_t address) = 0;
  // Two word reads, high word first (the 68000's order).
  virtual uint32_t Read32(uint32_t address);

  virtual void Write8(uint32_t address, uint8_t value) = 0;
  virtual void Write16(uint32_t address, uint16_t value) = 0;
  // Two word writes, high word first.
  virtual void Write32(uint32_t address, uint32_t value);

  // The interrupt acknowledge cycle for `level` (1..7): the vector number
  // (0..255) a device puts on the bus, or kAutovector.
  virtual int AcknowledgeInterrupt(int level);

  // The RESET instruction drives the reset line of every device.
  virtual void ResetDevices() {}
};

// Plain RAM from address 0 up to `size` bytes. Outside it reads give 0xFF
// (an undriven bus) and writes are dropped.
class Ram : public Bus {
 public:
  explicit Ram(size_t size = size_t{1} << 24);

  uint8_t Read8(uint32_t address) override;
  uint16_t Read16(uint32_t address) override;
  uint32_t Read32(uint32_t address) override;
  void Write8(uint32_t address, uint8_t value) override;
  void Write16(uint32_t address, uint16_t value) override;
  void Write32(uint32_t address, uint32_t value) override;

  // Copies bytes in from `address` (clipped to the RAM) and writes big-endian
  // words, for setting up programs and tables.
  void Load(uint32_t address, const std::vector<uint8_t>& bytes);
  void LoadWords(uint32_t address, const std::vector<uint16_t>& words);

  uint8_t* Data() { return bytes_.data(); }
  size_t Size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace vadra::sim
