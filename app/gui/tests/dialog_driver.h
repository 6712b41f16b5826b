#pragma once
// Driving the windows' file dialogs as the operator does.
#include <QFileDialog>
#include <QTest>
#include <QWidget>

namespace vadra::test {

// The file dialog `window` opened under `name`, once it shows; null if none does.
inline QFileDialog* OpenDialog(QWidget* window, const char* name) {
  QFileDialog* dialog = nullptr;
  const bool open =
      QTest::qWaitFor([&] { return (dialog = window->findChild<QFileDialog*>(name)) && dialog->isVisible(); });
  return open ? dialog : nullptr;
}

// As the operator's Open: the dialog's own accept, which checks the file.
inline void Accept(QFileDialog* dialog, const QString& file) {
  dialog->selectFile(file);
  QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
}

}  // namespace vadra::test
