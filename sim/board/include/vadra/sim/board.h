#pragma once
// A simulated target board of any of the ten kinds, driven through the board's
// side of a serial line (BoardPort). It runs on its own thread once started:
// resident firmware (wake-up, ping, memory writes and calls), the register
// set-up of the 68000-family kinds, the downloaded monitor (baud change,
// erase, flash programming, read memory, restart) and a flash model.
// docs/board.md describes its inner working and every choice made in it.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "vadra/sim/uart.h"

namespace vadra::sim {

// Where the board's own program is.
enum class BoardPhase : uint8_t {
  Asleep,    // receiver firmware: waits for the kind's wake-up handshake
  Woken,     // kinds 1 to 8: wake-up request taken, waits for the sync request
  Boot,      // resident boot firmware: ping, 0x81, 0x82
  Monitor,   // the downloaded monitor runs
  Crashed,   // ran code it does not understand, or was told to go silent: no more replies
};

const char* PhaseName(BoardPhase phase);

// What runs once a kind 1 to 8 board's monitor is called at its run address.
enum class MonitorModel : uint8_t {
  Behavioural,  // the board's own model of the monitor (kinds 9 and 10 always)
  Executed,     // the code in RAM, on the 68000 interpreter, with the DUART and the flash
};

// How much the behavioural monitor answers (kinds 9 and 10, and kinds 1 to 8
// with MonitorModel::Behavioural) once it runs. docs/board.md, "A strict
// monitor", lists the commands.
enum class MonitorStrictness : uint8_t {
  Model,   // every command the model knows, and pings
  Strict,  // only what a board's own monitor is known to answer: no pings, none
           // of the extras (0x80 and 0x81 on kinds 9 and 10, 0x8A, ...), 0x86
           // only to 38400 or 115200; bytes sent during an erase wait for its end
  StrictServingDuringErase,  // Strict, but while a chip erase runs the line is
                             // read: a ping gets ACK, a programming frame NAK
                             // (not stored), any other frame nothing
};

// How a kind 1 board starts. Its receiver firmware listens at 19200; some
// boards sit in their boot firmware at 9600 and answer pings at once.
enum class Kind1Start : uint8_t { Receiver19200, Receiver9600, BootAt9600 };

struct BoardOptions {
  int kind = 9;                 // 1..10
  std::string monitorImage;     // S-record text of the kind's monitor image; empty: any code at
                                // the run address is taken as the monitor
  uint32_t seed = 1;            // drives every random fault below

  Kind1Start kind1Start = Kind1Start::Receiver19200;

  // Kinds 1 to 8. Code called by 0x82 (the register stubs, say) always runs
  // on the interpreter; the monitor only when this asks for it.
  MonitorModel monitor = MonitorModel::Behavioural;
  uint32_t sectorEraseMs = 1000;  // the flash chip's sector erase, each sector (executed monitor)

  MonitorStrictness monitorStrictness = MonitorStrictness::Model;

  // Faults.
  bool neverWakes = false;          // ignores every wake-up handshake
  uint32_t silentAfterFrames = 0;   // falls silent once this many frames were handled (0: never)
  std::set<uint32_t> nakFrames;     // frame numbers (1 = first frame handled) answered NAK, not run
  double nakRate = 0.0;             // chance that a frame is answered NAK, not run (seeded)
  uint32_t eraseMs = 0;             // how long a chip erase takes (the flash chip's too)
  bool eraseFails = false;          // erase status 0x15 (kind 10: NAK to 0x8F); the chip: DQ5
  bool loseEraseAck = false;         // fault: the ACK to 0x8F never leaves the board (the status still does)
  // Fault: the flash byte at this address takes a wrong value the first time
  // it is programmed, and the frame is ACKed all the same (0: none). With
  // `weakCellStaysErased` it keeps 0xFF (programming it again helps), else
  // one more bit of it is cleared (only an erase helps).
  uint32_t weakCell = 0;
  // Faults by frame number (1 = first frame handled): lost on the way in
  // (neither run nor answered), run without its answer, or run and answered
  // `lateAckMs` later.
  std::set<uint32_t> lostFrames;
  std::set<uint32_t> answerLostFrames;
  std::set<uint32_t> lateAnswerFrames;
  uint32_t lateAckMs = 1500;
  // Fault: the STX of this frame start (1 = the first STX the board meets
  // between frames) is lost, so the board reads the rest of the frame as
  // bytes between frames (0: none).
  uint32_t lostStartOfFrame = 0;
  // The monitor reads no memory: 0x80 (and 0x8A) go unanswered.
  bool noMemoryRead = false;
  // Fault: the monitor's 0x80 means something else (another family's
  // command): it answers a well-formed 0x92 frame of the count asked, whose
  // bytes are not the memory's.
  bool foreignReadAnswers = false;
  bool weakCellStaysErased = true;

  // Told about everything the board does, one short line each (from the board's thread).
  std::function<void(const std::string&)> log;
};

// One write that reached the register block 0xFFF000.. or the device
// registers 0x1E00..0x1FFF, in the order it happened.
struct RegisterWrite {
  uint32_t address = 0;
  uint8_t width = 16;   // bits: 8, 16 or 32
  uint32_t value = 0;
  bool viaStub = false; // made by called code (a stub, an executed monitor), else by a 0x81 write
  friend bool operator==(const RegisterWrite&, const RegisterWrite&) = default;
};

struct BoardState {
  int kind = 9;
  BoardPhase phase = BoardPhase::Asleep;
  UartFormat format;                    // what the board's UART is set to
  bool monitorRunning = false;
  bool registersInPlace = false;        // kinds 1 to 8: every register of the kind's set-up holds its value
  std::vector<RegisterWrite> registers; // in order
  uint32_t framesHandled = 0;           // well-formed frames taken
  uint32_t framesDropped = 0;           // bad checksum, bad end byte or second byte
  uint32_t pingsAnswered = 0;
  uint32_t acksSent = 0;
  uint32_t naksSent = 0;
  uint32_t erases = 0;                  // chip erases
  uint32_t sectorErases = 0;            // kinds 1 to 8, the executed monitor: sectors erased one by one
  uint32_t restarts = 0;                // calls of the kind's restart address
  uint32_t lastCall = 0;                // address of the last 0x82, or the run address where called code entered the monitor
  uint64_t processorMicros = 0;         // kinds 1 to 8: the processor's own clock, as modelled
  uint64_t duartOverruns = 0;           // kinds 1 to 8: characters channel A lost to overrun
};

class Board {
 public:
  Board(BoardPort& port, const BoardOptions& options);
  ~Board();  // stops the thread
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  void Start();  // own thread
  void Stop();   // returns when the thread has ended; Start may follow

  BoardState State() const;  // a snapshot

  // Memory as the board holds it (RAM, flash, registers). False when part of
  // the range lies outside every memory of the kind.
  bool Peek(uint32_t address, size_t n, std::vector<uint8_t>& out) const;
  // Puts bytes into RAM or flash directly (test set-up), bypassing the flash rules.
  bool Poke(uint32_t address, const std::vector<uint8_t>& bytes);

  // Where the kind's memories lie.
  struct Region {
    uint32_t first = 0;
    uint32_t size = 0;
  };
  static Region FlashOf(int kind);
  static std::vector<Region> RamOf(int kind);
  static uint32_t RunAddressOf(int kind);
  static uint32_t RestartAddressOf(int kind);
  // The name of the carried monitor image a board of the kind runs.
  static const char* MonitorImageNameOf(int kind);

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vadra::sim
