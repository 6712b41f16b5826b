// Writes the program's icon as a PNG for the desktop entry.
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "vadra/gui/icons.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
    return 2;
  }
  QGuiApplication app(argc, argv);
  if (!vadra::DrawLoaderWindowIcon().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
