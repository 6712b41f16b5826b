#include "vadra/gui/icons.h"

#include <QPainter>
#include <QPolygon>
#include <QVector>

namespace vadra {

namespace {

// The 16 colours of the classic 4-bit palette.
enum Pal : int {
  kBlack, kMaroon, kGreen, kOlive, kNavy, kPurple, kTeal, kSilver,
  kGray, kRed, kLime, kYellow, kBlue, kFuchsia, kAqua, kWhite,
};
const QRgb kPalette[16] = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};

QColor C(Pal p) { return QColor(kPalette[p]); }

// Paints with hard edges only, then maps to an indexed image of the 16
// colours plus a transparent entry, so the result is a true 16-colour icon.
template <typename Paint>
QImage Draw(Paint paint) {
  QImage argb(32, 32, QImage::Format_ARGB32);
  argb.fill(Qt::transparent);
  {
    QPainter p(&argb);
    p.setRenderHint(QPainter::Antialiasing, false);
    paint(p);
  }
  QImage out(32, 32, QImage::Format_Indexed8);
  QVector<QRgb> table(kPalette, kPalette + 16);
  table.push_back(qRgba(0, 0, 0, 0));
  out.setColorTable(table);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const QRgb px = argb.pixel(x, y);
      int index = 16;
      if (qAlpha(px) >= 128) {
        int best = 0;
        int bestDist = 1 << 30;
        for (int i = 0; i < 16; ++i) {
          const int dr = qRed(px) - qRed(kPalette[i]);
          const int dg = qGreen(px) - qGreen(kPalette[i]);
          const int db = qBlue(px) - qBlue(kPalette[i]);
          const int dist = dr * dr + dg * dg + db * db;
          if (dist < bestDist) {
            bestDist = dist;
            best = i;
          }
        }
        index = best;
      }
      out.setPixel(x, y, static_cast<uint>(index));
    }
  }
  return out;
}

}  // namespace

QImage DrawPortWindowIcon() {
  return Draw([](QPainter& p) {
    // Cable leaving to the bottom.
    p.fillRect(14, 24, 4, 8, C(kGray));
    p.fillRect(15, 24, 2, 8, C(kSilver));
    // The D-shaped metal shell, wider at the top as on the real plug.
    const QPolygon shell({QPoint(2, 6), QPoint(29, 6), QPoint(26, 21), QPoint(5, 21)});
    p.setPen(C(kBlack));
    p.setBrush(C(kSilver));
    p.drawPolygon(shell);
    const QPolygon face({QPoint(5, 8), QPoint(26, 8), QPoint(24, 19), QPoint(7, 19)});
    p.setBrush(C(kNavy));
    p.drawPolygon(face);
    // Five pins above, four below.
    p.setPen(Qt::NoPen);
    p.setBrush(C(kYellow));
    for (int i = 0; i < 5; ++i) p.drawRect(7 + i * 4, 11, 2, 2);
    for (int i = 0; i < 4; ++i) p.drawRect(9 + i * 4, 15, 2, 2);
    // Mounting screws.
    p.setBrush(C(kGray));
    p.drawRect(0, 12, 2, 3);
    p.drawRect(30, 12, 2, 3);
  });
}

QImage DrawLoaderWindowIcon() {
  return Draw([](QPainter& p) {
    // Chip body with legs on both sides.
    p.setPen(C(kBlack));
    p.setBrush(C(kGray));
    p.fillRect(6, 12, 20, 18, C(kBlack));
    p.fillRect(7, 13, 18, 16, C(kGray));
    for (int i = 0; i < 5; ++i) {
      p.fillRect(3, 14 + i * 3, 3, 2, C(kSilver));
      p.fillRect(26, 14 + i * 3, 3, 2, C(kSilver));
    }
    // Pin-1 notch and a green lamp on the package.
    p.fillRect(14, 13, 4, 2, C(kBlack));
    p.fillRect(9, 24, 4, 3, C(kLime));
    // The download arrow into the chip.
    p.fillRect(14, 0, 5, 9, C(kBlue));
    const QPolygon head({QPoint(10, 8), QPoint(22, 8), QPoint(16, 14)});
    p.setPen(C(kBlue));
    p.setBrush(C(kBlue));
    p.drawPolygon(head);
  });
}

}  // namespace vadra
