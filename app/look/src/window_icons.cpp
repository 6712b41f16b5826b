#include "vadra/look/window_icons.h"

namespace vadra::icons {

namespace {

Step Fill(int x, int y, int width, int height, Colour c) { return {Step::Kind::kFill, x, y, width, height, {}, c, {}}; }

Step Polygon(std::vector<Point> points, Colour fill, std::optional<Colour> pen) {
  return {Step::Kind::kPolygon, 0, 0, 0, 0, std::move(points), fill, pen};
}

std::vector<Step> DrawPort() {
  std::vector<Step> s;
  // Cable leaving to the bottom.
  s.push_back(Fill(14, 24, 4, 8, Colour::kGray));
  s.push_back(Fill(15, 24, 2, 8, Colour::kSilver));
  // The D-shaped metal shell, wider at the top as on the real plug.
  s.push_back(Polygon({{2, 6}, {29, 6}, {26, 21}, {5, 21}}, Colour::kSilver, Colour::kBlack));
  s.push_back(Polygon({{5, 8}, {26, 8}, {24, 19}, {7, 19}}, Colour::kNavy, Colour::kBlack));
  // Five pins above, four below.
  for (int i = 0; i < 5; ++i) s.push_back(Fill(7 + i * 4, 11, 2, 2, Colour::kYellow));
  for (int i = 0; i < 4; ++i) s.push_back(Fill(9 + i * 4, 15, 2, 2, Colour::kYellow));
  // Mounting screws.
  s.push_back(Fill(0, 12, 2, 3, Colour::kGray));
  s.push_back(Fill(30, 12, 2, 3, Colour::kGray));
  return s;
}

std::vector<Step> DrawLoader() {
  std::vector<Step> s;
  // Chip body with legs on both sides.
  s.push_back(Fill(6, 12, 20, 18, Colour::kBlack));
  s.push_back(Fill(7, 13, 18, 16, Colour::kGray));
  for (int i = 0; i < 5; ++i) {
    s.push_back(Fill(3, 14 + i * 3, 3, 2, Colour::kSilver));
    s.push_back(Fill(26, 14 + i * 3, 3, 2, Colour::kSilver));
  }
  // Pin-1 notch and a green lamp on the package.
  s.push_back(Fill(14, 13, 4, 2, Colour::kBlack));
  s.push_back(Fill(9, 24, 4, 3, Colour::kLime));
  // The download arrow into the chip.
  s.push_back(Fill(14, 0, 5, 9, Colour::kBlue));
  s.push_back(Polygon({{10, 8}, {22, 8}, {16, 14}}, Colour::kBlue, Colour::kBlue));
  return s;
}

}  // namespace

const std::vector<Step>& PortWindowIcon() {
  static const std::vector<Step> steps = DrawPort();
  return steps;
}

const std::vector<Step>& LoaderWindowIcon() {
  static const std::vector<Step> steps = DrawLoader();
  return steps;
}

}  // namespace vadra::icons
