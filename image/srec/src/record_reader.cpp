/*
 * Reads S-records one at a time from a line source and hands out the decoded S1, S2 and S3 data.
 * The first stop, whether end of file, end record or error, is kept, and later ReadRecord calls
 * return -1 without reading on. A reader whose source is missing or not open starts out stopped,
 * with no stream.
 */
#include "vadra/image/record_reader.h"

#include <cstring>
#include <utility>

#include "line_source.h"

namespace vadra {

int XREC_T::ReadRecord(std::uint32_t&, int&, std::uint8_t*) { return -1; }
int XREC_T::ReadLine(char*) { return -1; }
int XREC_T::Reserved1() { return -1; }
int XREC_T::Reserved2() { return -1; }
int XREC_T::Failed() { return -1; }
XREC_T::~XREC_T() = default;

SXFILE_T::SXFILE_T(const char* path) : stream_(std::make_unique<detail::LineSource>()) {
  std::string why = "no ROM file named";
  if (path == nullptr || !stream_->Open(path, &why)) {
    stream_.reset();
    stop_ = RecordStop::kError;
    stopError_.reason = why;
  }
}

SXFILE_T::SXFILE_T(std::unique_ptr<detail::LineSource> source) : stream_(std::move(source)) {
  if (!stream_ || !stream_->IsOpen()) {
    stream_.reset();
    stop_ = RecordStop::kError;
    stopError_.reason = "no ROM text to read";
  }
}

SXFILE_T::~SXFILE_T() = default;

int SXFILE_T::Failed() { return stream_ ? 0 : 1; }

int SXFILE_T::LineNumber() const { return stream_ ? stream_->LineNumber() : 0; }

int SXFILE_T::Stop(RecordStop kind, std::string reason, int& length) {
  stop_ = kind;
  stopError_.line = kind == RecordStop::kEndOfFile ? 0 : LineNumber();
  stopError_.reason = std::move(reason);
  length = 0;
  return -1;
}

int SXFILE_T::ReadRecord(std::uint32_t& address, int& length, std::uint8_t* data) {
  // Also guards the null stream: both constructors set kError whenever they drop stream_.
  if (stop_ != RecordStop::kReading) {
    length = 0;
    return -1;
  }
  using Got = detail::LineSource::Got;
  std::string_view line;
  for (;;) {
    switch (stream_->Next(line, kRecordLineLimit)) {
      case Got::kEnd:
        return Stop(RecordStop::kEndOfFile, {}, length);
      case Got::kError:
        return Stop(RecordStop::kError, stream_->ErrorText(), length);
      case Got::kTooLong:
        return Stop(RecordStop::kError, "longer than " + std::to_string(kRecordLineLimit) + " characters", length);
      case Got::kLine:
        break;
    }
    // Lines of other kinds are skipped, not refused; S0 likewise falls to the default below.
    if (line.size() < 2 || line[0] != 'S') continue;
    switch (line[1]) {
      case '1':
      case '2':
      case '3': {
        std::string why;
        if (DecodeRecordLine(line, address, length, data, &why) == 0) return 0;
        return Stop(RecordStop::kError, std::move(why), length);
      }
      case '5':
      case '7':
        return Stop(RecordStop::kEndRecord, {}, length);
      default:
        continue;
    }
  }
}

int SXFILE_T::ReadLine(char* buffer) {
  if (!stream_) return -1;
  std::string_view piece;
  // Leaves stop_ alone. The buffer needs room for the piece and the NUL after it.
  if (stream_->NextPiece(piece, kReadLinePiece) != detail::LineSource::Got::kLine) return -1;
  std::memcpy(buffer, piece.data(), piece.size());
  buffer[piece.size()] = '\0';
  return 0;
}

}  // namespace vadra
