// The fast stage's frames: their bytes on the wire, the payloads of the
// loader's commands, and a reader that finds every good frame however the
// line broke, dropped or garbled the bytes around it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fast_frame.h"

namespace vadra {
namespace {

using Bytes = std::vector<uint8_t>;

// zlib's CRC-32, bit by bit.
uint32_t ReferenceCrc(const Bytes& b) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t x : b) {
    crc ^= x;
    for (int k = 0; k < 8; ++k) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

Bytes Frame(uint8_t seq, uint8_t cmd, const Bytes& payload) {
  return EncodeStreamFrame(seq, cmd, payload.data(), payload.size());
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 37);
  return b;
}

TEST(StreamFrame, BytesOnTheWire) {
  const Bytes frame = Frame(0x07, kStreamProgram, {0xAA, 0x01, 0xBB});
  const uint32_t crc = ReferenceCrc({0x07, 'P', 0x00, 0x03, 0xAA, 0x01, 0xBB});
  const Bytes expected = {0x01, 0x07, 'P', 0x00, 0x03, 0xAA, 0x01, 0xBB, uint8_t(crc >> 24),
                          uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
  EXPECT_EQ(frame, expected);

  EXPECT_EQ(Frame(0xFF, kStreamQuery, {}).size(), 9u);
  EXPECT_EQ(Frame(0, kStreamProgram, Bytes(kMaxStreamPayload, 0)).size(), kMaxStreamFrame);
  EXPECT_TRUE(Frame(0, kStreamProgram, Bytes(kMaxStreamPayload + 1, 0)).empty());
}

TEST(StreamFrame, CommandPayloadsAreBigEndian) {
  EXPECT_EQ(AddressPayload(0x00412345), (Bytes{0x00, 0x41, 0x23, 0x45}));
  EXPECT_EQ(ChecksumPayload(0x00404000, 0x2000), (Bytes{0x00, 0x40, 0x40, 0x00, 0x00, 0x00, 0x20, 0x00}));
  const Bytes data = {9, 8, 7};
  EXPECT_EQ(ProgramPayload(0x00470FFE, kFormLz4, 0x1000, data.data(), data.size()),
            (Bytes{0x00, 0x47, 0x0F, 0xFE, 0x01, 0x10, 0x00, 9, 8, 7}));
}

struct Damaged {
  const char* what;
  Bytes stream;
  std::vector<StreamFrame> good;
};

std::vector<Damaged> DamagedStreams() {
  const StreamFrame a{1, kStreamAck, {}};
  const StreamFrame c{2, kStreamChecksum, {0xDE, 0xAD, 0x01, 0xEF}};
  const StreamFrame p{3, kStreamProgram, Pattern(300, 5)};
  const StreamFrame big{4, kStreamProgram, Pattern(kMaxStreamPayload, 9)};
  const auto wire = [](const StreamFrame& f) { return Frame(f.seq, f.cmd, f.payload); };

  Bytes lostByte = wire(p);
  lostByte.erase(lostByte.begin() + 150);
  Bytes flipped = wire(p);
  flipped[40] ^= 0x10;
  Bytes flippedLength = wire(c);
  flippedLength[4] ^= 0x02;
  const Bytes tooLong = {0x01, 5, 'P', 0x10, 0x69};  // 4201: a reader that took it would wait for 4210 bytes
  Bytes cutShort = wire(p);
  cutShort.resize(100);
  // A frame holding a whole good frame in its payload, its own CRC broken.
  Bytes around = Frame(6, kStreamProgram, wire(c));
  around.back() ^= 0xFF;

  // Zeros after the last frame settle any 01 of the damage (a CRC byte, say)
  // still waiting for the bytes its length asks for.
  const Bytes settle(kMaxStreamFrame, 0x00);

  return {
      {"clean frames back to back", Cat({wire(a), wire(c), wire(p), wire(big)}), {a, c, p, big}},
      {"a byte lost in the middle of a frame", Cat({lostByte, wire(a), wire(c), settle}), {a, c}},
      {"a flipped bit in the payload", Cat({wire(a), flipped, wire(c), settle}), {a, c}},
      {"a flipped bit in the length", Cat({flippedLength, wire(a), wire(p), settle}), {a, p}},
      {"noise and 01s between frames",
       Cat({{0x00, 0x01, 0x01, 0xFF}, wire(a), {0x01, 0x01, 0x00, 0x00, 0x01}, wire(c), {0x01}, wire(p), settle}),
       {a, c, p}},
      {"01s inside a good frame's payload, a whole frame among them", Cat({Frame(7, kStreamProgram, wire(a)), wire(c)}),
       {{7, kStreamProgram, wire(a)}, c}},
      {"a good frame inside a broken one", Cat({around, wire(p), settle}), {c, p}},
      {"a length of 4201", Cat({tooLong, wire(a), wire(c)}), {a, c}},
      {"a frame cut short by the next",
       Cat({cutShort, wire(big), wire(a), settle}), {big, a}},
  };
}

enum class Pieces { kWhole, kByteByByte, kRandom };

std::vector<StreamFrame> ReadAll(StreamFrameReader& reader, const Bytes& stream, Pieces pieces) {
  std::vector<StreamFrame> got;
  const auto drain = [&] {
    while (auto f = reader.Next()) got.push_back(std::move(*f));
  };
  std::mt19937 random(11);
  for (size_t at = 0; at < stream.size();) {
    size_t n = stream.size() - at;
    if (pieces == Pieces::kByteByByte) n = 1;
    if (pieces == Pieces::kRandom) n = std::min<size_t>(n, 1 + random() % 700);
    reader.Feed(stream.data() + at, n);
    at += n;
    drain();
  }
  return got;
}

TEST(StreamFrameReader, FindsExactlyTheGoodFramesOfADamagedStream) {
  for (const Damaged& d : DamagedStreams()) {
    for (Pieces pieces : {Pieces::kWhole, Pieces::kByteByByte, Pieces::kRandom}) {
      SCOPED_TRACE(std::string(d.what) + ", fed " +
                   (pieces == Pieces::kWhole ? "whole" : pieces == Pieces::kByteByByte ? "byte by byte" : "in pieces"));
      StreamFrameReader reader;
      const std::vector<StreamFrame> got = ReadAll(reader, d.stream, pieces);
      ASSERT_EQ(got.size(), d.good.size());
      size_t goodBytes = 0;
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].seq, d.good[i].seq) << i;
        EXPECT_EQ(got[i].cmd, d.good[i].cmd) << i;
        EXPECT_EQ(got[i].payload, d.good[i].payload) << i;
        goodBytes += kStreamHeaderBytes + d.good[i].payload.size() + kStreamCrcBytes;
      }
      // Nothing is left waiting at the end: every other byte was dropped.
      EXPECT_EQ(reader.DroppedBytes(), d.stream.size() - goodBytes);
    }
  }
}

TEST(StreamFrameReader, APeersOwnBoundLetsTheFramesAfterANoisy01Through) {
  // Noise whose length reads 0x0FFF: a reader that takes 4200 waits for
  // 4104 bytes more before it can see the answer behind it.
  const Bytes stream = Cat({{0x01, 0x33, 'A', 0x0F, 0xFF}, Frame(9, kStreamAck, {})});
  StreamFrameReader anyLength;
  anyLength.Feed(stream.data(), stream.size());
  EXPECT_FALSE(anyLength.Next());

  StreamFrameReader stageAnswers(kLongestStageAnswer);
  stageAnswers.Feed(stream.data(), stream.size());
  const auto f = stageAnswers.Next();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->seq, 9);
  EXPECT_EQ(f->cmd, kStreamAck);

  const Bytes counts = Frame(1, kStreamCounts, Bytes(kLongestStageAnswer, 0));
  const Bytes longer = Frame(2, kStreamCounts, Bytes(kLongestStageAnswer + 1, 0));
  const Bytes both = Cat({longer, counts});
  stageAnswers.Feed(both.data(), both.size());
  const auto g = stageAnswers.Next();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->seq, 1);
  EXPECT_FALSE(stageAnswers.Next());
}

}  // namespace
}  // namespace vadra
