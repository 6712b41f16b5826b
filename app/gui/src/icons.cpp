/*
 * Turns lists of drawing steps into two window icons. Each public function passes its own step
 * list to Draw, which paints the steps in order on a transparent canvas and then turns each pixel
 * into an index of a colour table. Nothing is kept between calls, so each call paints anew.
 */
#include "vadra/gui/icons.h"

#include <QPainter>
#include <QPolygon>
#include <QVector>

#include "vadra/look/window_icons.h"

namespace vadra {

namespace {

QRgb Rgb(uint32_t rgb) { return qRgb(int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)); }
QColor C(icons::Colour c) { return QColor(Rgb(icons::kPalette[static_cast<int>(c)])); }

// Paints the steps with hard edges only, then maps to an indexed image of
// the 16 colours plus a transparent entry, so the result is a true 16-colour
// icon.
QImage Draw(const std::vector<icons::Step>& steps) {
  QImage argb(icons::kSize, icons::kSize, QImage::Format_ARGB32);
  argb.fill(Qt::transparent);
  {
    // The painter lives only in this block, so painting has ended before the pixels are read back
    // below.
    QPainter p(&argb);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const icons::Step& s : steps) {
      if (s.kind == icons::Step::Kind::kFill) {
        p.fillRect(s.x, s.y, s.width, s.height, C(s.fill));
        continue;
      }
      QPolygon polygon;
      for (const icons::Point& pt : s.points) polygon << QPoint(pt.x, pt.y);
      p.setPen(s.pen ? QPen(C(*s.pen)) : QPen(Qt::NoPen));
      p.setBrush(C(s.fill));
      p.drawPolygon(polygon);
    }
  }
  QVector<QRgb> table;
  for (uint32_t rgb : icons::kPalette) table.push_back(Rgb(rgb));
  table.push_back(qRgba(0, 0, 0, 0));
  QImage out(icons::kSize, icons::kSize, QImage::Format_Indexed8);
  out.setColorTable(table);
  for (int y = 0; y < icons::kSize; ++y) {
    for (int x = 0; x < icons::kSize; ++x) {
      const QRgb px = argb.pixel(x, y);
      // Index 16 is the transparent entry added behind the 16 palette colours; a pixel with alpha
      // below 128 keeps it.
      int index = 16;
      if (qAlpha(px) >= 128) {
        int best = 0;
        int bestDist = 1 << 30;
        for (int i = 0; i < 16; ++i) {
          const int dr = qRed(px) - qRed(table[i]);
          const int dg = qGreen(px) - qGreen(table[i]);
          const int db = qBlue(px) - qBlue(table[i]);
          const int dist = dr * dr + dg * dg + db * db;
          // The strict comparison gives a tie to the lower index. The largest possible distance, 3
          // * 255 * 255 = 195075, is far below the starting value, so some entry is always taken.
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

QImage DrawPortWindowIcon() { return Draw(icons::PortWindowIcon()); }

QImage DrawLoaderWindowIcon() { return Draw(icons::LoaderWindowIcon()); }

}  // namespace vadra
