#pragma once
// The monitor link: framed commands (STX 00 cmd len payload sum ETX) answered
// by one ACK or NAK byte, understood by the boot firmware and by the DEMON.
// Every operation takes the link first; counts and deadlines are 16-bit
// unless the data commands need 32.
#include <cstdint>
#include <memory>
#include <string>

#include "vadra/link/serial_io.h"

namespace vadra {

inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x15;

// Largest data chunk of one 0x81/0x84/0x89 frame: 4 address bytes + 245 make
// the 249-byte payload limit, 255 bytes on the wire.
inline constexpr uint32_t kMaxChunk = 245;

class MonitorLink : public SerialIO {
 public:
  // Opens `portName` (through SerialIO) and keeps the target's register block
  // and stub addresses for the register set-up. OpenMonitorLink is the way to
  // make one: it hands out only a link whose port opened.
  MonitorLink(const std::string& portName, PortDriverFactory factory, const StopRequest& stop,
            uint32_t registerBase, uint32_t scratchAddress);
  ~MonitorLink() override = default;

  // One outgoing frame; commands on one link must never overlap.
  uint8_t frameBuffer[260] = {};
  uint32_t registerBase = 0;
  uint32_t scratchAddress = 0;

  // Chunks of the last SendDataCommand that the target answered with NAK.
  // A NAK still counts as an answer there (the next chunk follows), but for
  // the flash commands it means the bytes did not program, which a caller
  // must be able to see.
  uint32_t nakedChunks = 0;
  // Frames the data commands, the reads and the two erase commands (0x87,
  // 0x8F) sent again because an earlier sending went unanswered, since the
  // link was made.
  uint32_t repeatedFrames = 0;
  // The monitor running is our own, which NAKs a damaged frame: a NAK to a
  // read or checksum request may be the damaged request's, and it is asked
  // again (the last request's NAK still counts).
  bool damagedFramesNaked = false;
};

// Sets the link's receiveDeadline for a scope and puts the earlier one back.
class ReceiveDeadlineScope {
 public:
  ReceiveDeadlineScope(MonitorLink& link, int32_t tenths) : link_(link), before_(link.receiveDeadline) {
    link.SetReceiveDeadline(tenths);
  }
  ~ReceiveDeadlineScope() { link_.SetReceiveDeadline(before_); }
  ReceiveDeadlineScope(const ReceiveDeadlineScope&) = delete;
  ReceiveDeadlineScope& operator=(const ReceiveDeadlineScope&) = delete;

 private:
  MonitorLink& link_;
  int32_t before_;
};

// A link on an open port, or nullptr with the port's reason ("port
// /dev/ttyUSB0 is in use").
std::unique_ptr<MonitorLink> OpenMonitorLink(const std::string& portName, PortDriverFactory factory,
                                         const StopRequest& stop, uint32_t registerBase,
                                         uint32_t scratchAddress, std::string& reason);

// n when the write succeeded, else 0.
int SendBytes(MonitorLink& link, const uint8_t* data, uint16_t n);
// True when a byte was waiting and was taken into `b`.
bool TakeWaitingByte(MonitorLink& link, uint8_t& b);
// Up to n bytes within the link's receiveDeadline; the deadline is armed once
// and consulted only while no byte waits. Returns the number stored.
uint16_t ReadBytes(MonitorLink& link, uint8_t* dest, uint16_t n);
// What a command got back.
enum class Answer : uint8_t {
  kNone,  // nothing in time (or a stop request)
  kAck,
  kNak,
};
// The ACK or NAK, or kNone when `tenths` passed without either.
Answer WaitAck(MonitorLink& link, uint16_t tenths);
// Fills STX, 00, checksum and ETX around frame[2..3+L] and writes L + 6
// bytes; returns that count, or 0 when the write failed.
int SendFrame(MonitorLink& link, uint8_t* frame);

// Writes `count` bytes from `data` to `address` in chunks of up to 245 bytes
// with command `command`. Width 16 or 32 sends each unit most significant
// byte first (data holds them least significant first) and must be one chunk
// of whole units. 0 when every chunk was answered (ACK or NAK; see
// nakedChunks), -1 when a chunk stayed unanswered after 5 attempts, when the
// width/count pair is not allowed (nothing is sent), or on a stop request.
// How a data frame's answer is awaited: the protocol's five sendings of
// five 0.2 s waits each, or fewer and shorter waits for the small frames a
// line that loses characters gets (their answer comes at once or not at all).
struct AnswerWaits {
  int sendings = 5;
  int waits = 5;
  uint16_t tenths = 2;
  // The protocol's waits read through the link's receiveDeadline, which the
  // erase leaves at a second; the short ones are bounded by `tenths` alone.
  bool ownDeadline = false;
  // Silence kept before a repeated sending on top of the waits, so that a
  // monitor still reading a frame that lost a byte has given it up (it does
  // after 200 ms without a byte) and does not read the repeat as its rest.
  int quietMs = 0;
  // Our own monitor answers every frame within `tenths`: a good one with
  // ACK or NAK, a damaged one with NAK once its bytes have stopped for the
  // monitor's give-up time. A NAK is then met with a repeat here (the last
  // sending's NAK still counts as the answer), no quiet is needed before a
  // repeat, and no late answer of an earlier sending can follow the one
  // taken.
  bool damagedFramesNaked = false;
};
inline constexpr int kFrameGiveUpQuietMs = 250;
// The quiet to add before a repeat after a wait of `tenths` and the 10 ms
// pause before each sending, so that the silence reaches kFrameGiveUpQuietMs.
constexpr int QuietBeforeRepeatMs(int tenths) {
  const int silence = 100 * tenths + 10;
  return silence >= kFrameGiveUpQuietMs ? 0 : kFrameGiveUpQuietMs - silence;
}
inline constexpr AnswerWaits kProtocolWaits{};
// For a frame of `dataBytes` (with its answer) on the link as it is set: one
// wait of 0.1 s and the wire time, five sendings.
AnswerWaits SmallFrameWaits(MonitorLink& link, uint32_t dataBytes);
// Our own monitor gives up a frame whose bytes stop after this long (its
// time-out between two characters, 65536 turns of 30 clocks at 16 MHz, with
// room to spare) and then NAKs it.
inline constexpr int kOurMonitorGiveUpMs = 130;
// For a frame of `dataBytes` to our own monitor: five sendings, each awaited
// for its wire time, the monitor's give-up twice over (a damaged frame's
// NAK comes one give-up after its last byte) and the turnaround.
AnswerWaits OurMonitorWaits(MonitorLink& link, uint32_t dataBytes);
// The wire time of a frame of `dataBytes` with its answer on the link as it
// is set, in ms.
uint32_t FrameWireMs(MonitorLink& link, uint32_t dataBytes);
int SendDataCommand(MonitorLink& link, uint32_t address, uint32_t count, const uint8_t* data,
                    uint8_t width, uint8_t command, const AnswerWaits& waits = kProtocolWaits);
int WriteMemory(MonitorLink& link, uint32_t address, uint32_t count, const uint8_t* data,
                uint8_t width);  // 0x81
int WriteFlash(MonitorLink& link, uint32_t address, uint32_t count, const uint8_t* data,
               uint8_t width);  // 0x84
int WriteFlashAlt(MonitorLink& link, uint32_t address, uint32_t count, const uint8_t* data,
                  uint8_t width);  // 0x89

// Largest count of one read (0x80): the monitors refuse more.
inline constexpr uint8_t kMaxReadCount = 249;

// Command 0x80: `count` (1..249) bytes of target memory from `address` into
// `out`, from the monitor's 0x92 answer. `count` when they came, 0 when the
// monitor answered NAK (nothing readable there), -1 when five requests got
// no good answer (a monitor that does not read memory stays silent) or on a
// stop request.
// `answerTenths` bounds the wait for the answer's first byte.
inline constexpr uint16_t kReadAnswerTenths = 3;
int ReadMemory(MonitorLink& link, uint32_t address, uint8_t count, uint8_t* out,
               uint16_t answerTenths = kReadAnswerTenths);

// Command 0x8A, the loader's own monitor's checksum: the CRC-32 (IEEE, as
// zlib) of `length` (1..64 KB) bytes from `address`. 1 with `crc` set, 0 when
// the monitor answered NAK, -1 when five requests got no good answer (a
// board's own monitor ignores the command) or on a stop request.
inline constexpr uint32_t kMaxChecksumLength = 0x10000;
int ChecksumMemory(MonitorLink& link, uint32_t address, uint32_t length, uint32_t& crc);

// Command 0x8B, the loader's own monitor's offers: what it can do beyond the
// protocol and where free RAM for a second program lies. Asked once, with a
// short wait; false when no good answer came (a monitor that does not know
// the command ignores it).
inline constexpr uint16_t kOffersAnswerTenths = 2;
struct MonitorOffers {
  static constexpr uint8_t kSectorErase = 0x01, kChecksum = 0x02, kFastStage = 0x04;
  uint8_t version = 0;
  uint8_t flags = 0;
  uint32_t freeFirst = 0;
  uint32_t freeSize = 0;
};
bool AskMonitorOffers(MonitorLink& link, MonitorOffers& offers);
// Command 0x83 of the loader's own monitor: erases the flash sector holding
// `address`, then answers; kNone when no answer came within the chip's
// longest sector erase (or on a stop request).
Answer EraseSector(MonitorLink& link, uint32_t address);

// Command 0x82; no reply is awaited.
void RunAt(MonitorLink& link, uint32_t address);
// The code command 0x86 sends for a rate: 9600 11, 38400 12, 57600 13,
// 115200 14, anything else 11.
uint8_t BaudCode(int32_t baud);
// Command 0x86: true when answered (ACK or NAK), false after five silent
// attempts (or on a stop request).
bool SetTargetBaud(MonitorLink& link, int32_t baud);
// Changes only the rate of the link's stored settings and applies them.
void SetLocalBaud(MonitorLink& link, int32_t baud);
// Stores and applies baud 8N1, then pings: `baud` when answered, else 300.
int32_t ProbeBaud(MonitorLink& link, int32_t baud);
// The raw ping 05 0A 14 28, then WaitAck(tenths).
Answer Ping(MonitorLink& link, uint16_t tenths);
// True when one of five pings of 2 tenths got ACK or NAK.
bool PingRetry(MonitorLink& link);
// Erase commands 0x87 and 0x8F: kNone when none of the 25 waits saw a reply
// (or on a stop request).
Answer BeginChipErase(MonitorLink& link);
Answer EraseWholeChip(MonitorLink& link);
// The reply to an erase command still to come, listened for without a byte
// sent, as long as a chip erase's status may take (20 reads of 30 s).
Answer AwaitEraseReply(MonitorLink& link);

// Reverses k bytes in place.
void ReverseBytes(uint8_t* p, uint32_t k);

}  // namespace vadra
