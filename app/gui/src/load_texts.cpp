#include "vadra/gui/load_texts.h"

#include <QFileInfo>
#include <cmath>

namespace vadra {

namespace {

const QChar kNoBreak(0x00A0);
const QString kDot = QStringLiteral(" \u00B7 ");

QString Rate(double bytesPerSecond) {
  if (bytesPerSecond >= 1024.0 * 1024.0) return QString::number(bytesPerSecond / (1024.0 * 1024.0), 'f', 1) + " MB/s";
  if (bytesPerSecond >= 1024.0) return QString::number(bytesPerSecond / 1024.0, 'f', 1) + " KB/s";
  return QString::number(std::lround(bytesPerSecond)) + " B/s";
}

QString Duration(double seconds) {
  const long whole = std::lround(seconds);
  if (whole < 60) return QStringLiteral("%1 s").arg(whole);
  if (whole < 3600) return QStringLiteral("%1 min %2 s").arg(whole / 60).arg(whole % 60);
  return QStringLiteral("%1 h %2 min").arg(whole / 3600).arg(whole % 3600 / 60);
}

QString Bytes(uint64_t done, uint64_t total) {
  return GroupedNumber(done) + " of " + GroupedNumber(total) + " bytes";
}

}  // namespace

QString GroupedNumber(uint64_t n) {
  QString digits = QString::number(n);
  for (int at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, kNoBreak);
  return digits;
}

QString TransferText(const TransferProgress& p) {
  QString text = Bytes(p.done, p.total);
  // A rate from the first fraction of a second says little; none at all
  // before the first bytes are confirmed.
  if (p.done == 0 || p.seconds < 0.5) return text;
  const double rate = double(p.done) / p.seconds;
  text += kDot + Rate(rate);
  if (p.done < p.total) text += kDot + Duration(double(p.total - p.done) / rate) + " left";
  return text;
}

QString CompletedText(const TransferProgress& p, VerifyShown verify) {
  QString text = Bytes(p.done, p.total);
  if (p.seconds > 0) {
    // A short load in tenths: "1 s" would hide the half of it.
    const QString took = p.seconds < 60 ? QString::number(p.seconds, 'f', 1) + " s" : Duration(p.seconds);
    text += kDot + Rate(double(p.done) / p.seconds) + kDot + took;
  }
  switch (verify) {
    case VerifyShown::kVerified: return text + kDot + "verified";
    case VerifyShown::kNotVerifiable: return text + kDot + "not verified (the monitor offers no read)";
    case VerifyShown::kUnanswered: return text + kDot + "not verified (the reads went unanswered)";
    case VerifyShown::kDiffers: return text + kDot + "differs from the ROM file";
    case VerifyShown::kNotRun: break;
  }
  return text + kDot + "not verified";
}

QString StartHint(const QString& port, int kind, const QString& romFile, bool romFileOk) {
  const QString name = QFileInfo(romFile).fileName();
  if (!romFileOk) return QStringLiteral("Choose a ROM file that passes its check, then press Start.");
  return QStringLiteral("Start loads %1 into the kind %2 board on %3.").arg(name).arg(kind).arg(port);
}

QString RomCheckLine(const RomCheck& check) {
  if (!check.ok) return QString::fromStdString(FormatRomCheckError(check));
  return "checked: " + GroupedNumber(check.dataBytes) + " data bytes";
}

}  // namespace vadra
