#pragma once
// The ROM file's record reader: one S-record per line, S1/S2/S3 data records
// with their checksums verified, S5 or S7 ending the records, every other
// line passed over.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "vadra/rom/decode_error.h"

namespace vadra {

// Longest line the reader takes, without its line ending (LF or CR LF). The
// longest S3 record has 514 characters.
inline constexpr int kRecordLineLimit = 515;
// ReadLine hands out a line in pieces of at most this many characters.
inline constexpr int kReadLinePiece = 255;

// Decodes one S1, S2 or S3 line (trailing characters after the checksum are
// ignored). Returns 0 with the address, the length and the data (at most
// kMaxRecordData bytes written); -1 on a checksum mismatch or a malformed line
// (not a data record, a non-hex digit, a count below the address width + 1,
// a line shorter than its count), with the reason when `reason` is given.
// Nothing is written on -1.
int DecodeRecordLine(std::string_view line, std::uint32_t& address, int& length,
                     std::uint8_t* data, std::string* reason = nullptr);

// The abstract source of data records. Every operation answers -1.
class RecordSource {
 public:
  virtual int ReadRecord(std::uint32_t& address, int& length, std::uint8_t* data);
  virtual int ReadLine(char* buffer);
  // Two spare operations that nothing calls.
  virtual int Reserved1();
  virtual int Reserved2();
  virtual int Failed();
  virtual ~RecordSource();
};

// How an SRecordReader stopped delivering records.
enum class RecordStop {
  kReading,    // not stopped yet
  kEndRecord,  // an S5 or S7 record
  kEndOfFile,
  kError,      // a faulty line, a read error, or the file did not open
};

namespace detail {
class LineSource;
}

// Reads a ROM file. ReadRecord returns 0 for a data record and -1 when it
// delivers none; once it has returned -1 it keeps doing so, and StopKind /
// StopError say why.
class SRecordReader : public RecordSource {
 public:
  explicit SRecordReader(const char* path);
  // Reads a source already open (a ROM file's text held in memory); a null
  // or unopened source fails as a file that did not open.
  explicit SRecordReader(std::unique_ptr<detail::LineSource> source);
  ~SRecordReader() override;
  SRecordReader(const SRecordReader&) = delete;
  SRecordReader& operator=(const SRecordReader&) = delete;

  // Data buffer: kMaxRecordData bytes. The length is 0 on every -1.
  int ReadRecord(std::uint32_t& address, int& length, std::uint8_t* data) override;
  // The next line, or the next kReadLinePiece characters of a longer one,
  // without its line ending, NUL-terminated (buffer: kReadLinePiece + 1
  // bytes). 0, or -1 without a stream or at its end.
  int ReadLine(char* buffer) override;
  // 1 when the file could not be opened, else 0.
  int Failed() override;

  RecordStop StopKind() const { return stop_; }
  // The line of the S5/S7 record or of the fault (0 for an open failure), and
  // for kError the reason.
  const DecodeError& StopError() const { return stopError_; }
  // Lines read so far.
  int LineNumber() const;

 private:
  int Stop(RecordStop kind, std::string reason, int& length);

  std::unique_ptr<detail::LineSource> stream_;
  RecordStop stop_ = RecordStop::kReading;
  DecodeError stopError_;
};

}  // namespace vadra
