/*
 * Lets Qt code call the texts functions of the same names: QString arguments become std::string,
 * and the result is converted back. Both conversions use UTF-8, so non-ASCII characters in a port
 * name or path survive only if the texts functions keep them as UTF-8.
 */
#include "vadra/gui/load_texts.h"

#include "vadra/app/load_texts.h"

namespace vadra {

QString GroupedNumber(uint64_t n) { return QString::fromStdString(texts::GroupedNumber(n)); }

QString TransferText(const TransferProgress& p) { return QString::fromStdString(texts::TransferText(p)); }

QString CompletedText(const TransferProgress& p, VerifyShown verify) {
  return QString::fromStdString(texts::CompletedText(p, verify));
}

QString WrittenText(const TransferProgress& p) { return QString::fromStdString(texts::WrittenText(p)); }

QString StartHint(const QString& port, int kind, const QString& romFile, bool romFileOk) {
  return QString::fromStdString(texts::StartHint(port.toStdString(), kind, romFile.toStdString(), romFileOk));
}

QString RomCheckLine(const RomCheck& check) { return QString::fromStdString(texts::RomCheckLine(check)); }

}  // namespace vadra
