#include "vadra/app/result_numbers.h"

namespace vadra {

int ConnectNumber(const ConnectResult& r) {
  if (r.ok()) return r.value() == Found::kBootFirmware ? 1 : 2;
  switch (r.code()) {
    case ProtocolError::kNoPing: return -2;
    case ProtocolError::kPortUnusable: return -3;
    default: return -1;  // nothing answered
  }
}

int DownloadNumber(const DownloadResult& r) {
  if (r.ok()) return r.value() == Downloaded::kStarted ? 0 : 1;
  switch (r.code()) {
    case LoadError::kRunFailed: return -103;
    case LoadError::kImageFaulty: return -104;
    default: return -105;  // a block, or no link to send it on
  }
}

int EraseNumber(const EraseResult& r) {
  if (r.ok()) return 0;
  switch (r.code()) {
    case LoadError::kMonitorNotRunning: return -100;
    case LoadError::kEraseStartFailed: return -105;
    case LoadError::kChipEraseFailed: return -106;
    default: return -104;
  }
}

int ProgramNumber(const ProgramResult& r) {
  if (r.ok()) return 0;
  switch (r.code()) {
    case LoadError::kMonitorNotRunning: return 1;
    case LoadError::kFileFaulty: return -102;
    case LoadError::kFileUnreadable: return kRomFileUnreadableNumber;
    default: return -1;
  }
}

int VerifyNumber(const VerifyResult& r) {
  if (r.ok()) return r.value() == Verified::kMatches ? 0 : 1;
  switch (r.code()) {
    case LoadError::kMonitorNotRunning: return -100;
    case LoadError::kDiffers: return -110;
    case LoadError::kForeignReads: return -112;
    default: return -111;
  }
}

int ReadNumber(const ReadResult& r) {
  if (r.ok()) return 0;
  switch (r.code()) {
    case LoadError::kMonitorNotRunning: return -100;
    case LoadError::kReadRefused: return -110;
    default: return -111;
  }
}

}  // namespace vadra
