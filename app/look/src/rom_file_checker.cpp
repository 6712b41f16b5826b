#include "vadra/look/rom_file_checker.h"

#include "vadra/app/load_texts.h"

namespace vadra {

RomFileChecker::RomFileChecker(CheckFunction check, Deliver deliver)
    : check_(std::move(check)), deliver_(std::move(deliver)), worker_([this] { Serve(); }) {}

RomFileChecker::~RomFileChecker() {
  {
    std::lock_guard lk(m_);
    quit_ = true;
    next_.reset();
  }
  cv_.notify_all();
  worker_.join();
}

void RomFileChecker::Check(const std::string& path, int16_t kind, const std::optional<AddressWindow>& flashRange) {
  pending_ = true;
  {
    std::lock_guard lk(m_);
    next_ = Request{path, kind, flashRange, ++serial_};
  }
  cv_.notify_all();
}

bool RomFileChecker::Accept(const RomFileAnswer& answer) {
  if (answer.serial != serial_) return false;
  pending_ = false;
  return true;
}

void RomFileChecker::Serve() {
  for (;;) {
    Request r;
    {
      std::unique_lock lk(m_);
      cv_.wait(lk, [this] { return quit_ || next_.has_value(); });
      if (quit_) return;
      r = std::move(*next_);
      next_.reset();
    }
    RomFileAnswer a;
    a.path = r.path;
    a.kind = r.kind;
    a.serial = r.serial;
    const TargetKindRow* row = FindTargetKind(r.kind);
    if (!row) {
      a.line = "unknown target kind " + std::to_string(r.kind);
    } else if (check_) {
      const RomCheck c = check_(r.path, *row, RomInput{}, r.flashRange);
      a.ok = c.ok;
      a.line = texts::RomCheckLine(c);
    }
    deliver_(std::move(a));
  }
}

}  // namespace vadra
