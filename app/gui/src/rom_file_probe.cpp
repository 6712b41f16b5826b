#include "vadra/gui/rom_file_probe.h"

#include <QFile>
#include <QMetaObject>

namespace vadra {

RomFileProbe::RomFileProbe(CheckFunction check, QObject* parent) : QObject(parent) {
  checker_ = std::make_unique<RomFileChecker>(std::move(check), [this](RomFileAnswer a) {
    // Queued to the interface thread; dropped there when a newer request was
    // made meanwhile, and by Qt when this object is gone.
    QMetaObject::invokeMethod(
        this,
        [this, a = std::move(a)] {
          if (!checker_->Accept(a)) return;
          Q_EMIT checked(QFile::decodeName(a.path.c_str()), a.kind, a.ok, QString::fromStdString(a.line));
        },
        Qt::QueuedConnection);
  });
}

RomFileProbe::~RomFileProbe() { checker_.reset(); }

void RomFileProbe::Check(const QString& path, int16_t kind, const std::optional<AddressWindow>& flashRange) {
  checker_->Check(QFile::encodeName(path).toStdString(), kind, flashRange);
}

}  // namespace vadra
