#include "vadra/gui/rom_file_probe.h"

#include <QFile>
#include <QMetaObject>

#include "vadra/gui/load_texts.h"

namespace vadra {

RomFileProbe::RomFileProbe(CheckFunction check, QObject* parent)
    : QObject(parent), check_(std::move(check)), worker_([this] { Serve(); }) {}

RomFileProbe::~RomFileProbe() {
  {
    std::lock_guard lk(m_);
    quit_ = true;
    next_.reset();
  }
  cv_.notify_all();
  worker_.join();
}

void RomFileProbe::Check(const QString& path, int16_t kind) {
  pending_ = true;
  {
    std::lock_guard lk(m_);
    next_ = Request{path, kind, ++serial_};
  }
  cv_.notify_all();
}

void RomFileProbe::Serve() {
  for (;;) {
    Request r;
    {
      std::unique_lock lk(m_);
      cv_.wait(lk, [this] { return quit_ || next_.has_value(); });
      if (quit_) return;
      r = *next_;
      next_.reset();
    }
    bool ok = false;
    QString line;
    const TargetKindRow* row = FindTargetKind(r.kind);
    if (!row) {
      line = QStringLiteral("unknown target kind %1").arg(r.kind);
    } else if (check_) {
      const RomCheck c = check_(QFile::encodeName(r.path).toStdString(), *row, RomInput{});
      ok = c.ok;
      line = RomCheckLine(c);
    }
    // Queued to the interface thread; dropped there when a newer request was
    // made meanwhile, and by Qt when this object is gone.
    QMetaObject::invokeMethod(
        this,
        [this, r, ok, line] {
          if (r.serial != serial_) return;
          pending_ = false;
          Q_EMIT checked(r.path, r.kind, ok, line);
        },
        Qt::QueuedConnection);
  }
}

}  // namespace vadra
