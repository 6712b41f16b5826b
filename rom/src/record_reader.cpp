#include "vadra/rom/record_reader.h"

#include <cstring>
#include <utility>

#include "line_source.h"

namespace vadra {

int RecordSource::ReadRecord(std::uint32_t&, int&, std::uint8_t*) { return -1; }
int RecordSource::ReadLine(char*) { return -1; }
int RecordSource::Reserved1() { return -1; }
int RecordSource::Reserved2() { return -1; }
int RecordSource::Failed() { return -1; }
RecordSource::~RecordSource() = default;

SRecordReader::SRecordReader(const char* path) : stream_(std::make_unique<detail::LineSource>()) {
  std::string why = "no ROM file named";
  if (path == nullptr || !stream_->Open(path, &why)) {
    stream_.reset();
    stop_ = RecordStop::kError;
    stopError_.reason = why;
  }
}

SRecordReader::SRecordReader(std::unique_ptr<detail::LineSource> source) : stream_(std::move(source)) {
  if (!stream_ || !stream_->IsOpen()) {
    stream_.reset();
    stop_ = RecordStop::kError;
    stopError_.reason = "no ROM text to read";
  }
}

SRecordReader::~SRecordReader() = default;

int SRecordReader::Failed() { return stream_ ? 0 : 1; }

int SRecordReader::LineNumber() const { return stream_ ? stream_->LineNumber() : 0; }

int SRecordReader::Stop(RecordStop kind, std::string reason, int& length) {
  stop_ = kind;
  stopError_.line = kind == RecordStop::kEndOfFile ? 0 : LineNumber();
  stopError_.reason = std::move(reason);
  length = 0;
  return -1;
}

int SRecordReader::ReadRecord(std::uint32_t& address, int& length, std::uint8_t* data) {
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

int SRecordReader::ReadLine(char* buffer) {
  if (!stream_) return -1;
  std::string_view piece;
  if (stream_->NextPiece(piece, kReadLinePiece) != detail::LineSource::Got::kLine) return -1;
  std::memcpy(buffer, piece.data(), piece.size());
  buffer[piece.size()] = '\0';
  return 0;
}

}  // namespace vadra
