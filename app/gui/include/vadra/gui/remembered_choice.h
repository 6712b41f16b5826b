#pragma once
// What the windows remember between runs: the port, the target kind, the ROM
// file and the board's own monitor file (vadra/look/remembered_choice.h). The
// program keeps them in the user's settings for "vadra-load"; the windows
// read them when made and write each as the operator confirms it (OK, a ROM
// file chosen).
#include <QSettings>
#include <QString>
#include <cstdint>

namespace vadra {

struct RememberedChoice {
  // A port name as the session takes it: one of portNames today, later a
  // device path or another address. Empty: nothing remembered.
  QString port;
  int16_t kind = 0;  // 0: nothing remembered
  QString romFile;   // absolute path; empty: "vadra.rom" in the current directory
  QString monitorFile;  // empty: the kind's carried monitor

  // Values that make no sense (a kind out of range) are left out.
  static RememberedChoice Load(QSettings& settings);
  // The port window's OK: port, kind and monitor file.
  static void SavePortChoice(QSettings& settings, const QString& port, int16_t kind, const QString& monitorFile);
  static void SaveRomFile(QSettings& settings, const QString& romFile);
};

}  // namespace vadra
