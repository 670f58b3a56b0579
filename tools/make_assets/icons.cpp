/*
 * Draws each icon with its own function, which makes a Painter, lays shapes over one another and
 * returns a copy of the picture. Later fills cover earlier ones, so the order of the fill calls is
 * part of each drawing. Coordinates are pixels with y growing downwards, and draw_pictures pairs
 * each result with its file name.
 */
#include "icons.h"

#include "painter.h"

namespace make_assets {
namespace {

using phone::display::ImagePixel;

constexpr ImagePixel kBlue{52, 96, 168, 255};
constexpr ImagePixel kPaleBlue{128, 166, 218, 255};
constexpr ImagePixel kDark{44, 52, 68, 255};
constexpr ImagePixel kWhite{255, 255, 255, 255};
constexpr ImagePixel kRed{210, 62, 54, 255};
constexpr ImagePixel kGold{242, 186, 50, 255};
constexpr ImagePixel kDeepGold{150, 98, 18, 255};
constexpr ImagePixel kPaleGold{255, 236, 160, 255};

constexpr int kItemSide = 22;

// Head and shoulders; (cx, head_y) is the head's centre, s the scale (1 for
// a person that fills a 22-pixel icon).
Shape person(double cx, double head_y, double s) {
  // The cut ends at 13.8 s below the head's centre, just above where the torso's lower corners
  // begin to round (14 s), so the figure ends in a flat edge. With head_y 6.6 and s 1, the head
  // spans y 2.8 to 10.4 and the torso 11.8 to 20.4.
  const Shape head = circle({cx, head_y}, 3.8 * s);
  const Shape torso = rounded_box({cx - 7 * s, head_y + 5.2 * s}, {cx + 7 * s, head_y + 19 * s}, 5 * s);
  const Shape cut = rounded_box({cx - 8 * s, head_y}, {cx + 8 * s, head_y + 13.8 * s});
  return unite(head, intersect(torso, cut));
}

// A person standing in front of another gets a clear gap around it.
Shape behind(const Shape& back, const Shape& front) { return subtract(back, grow(front, 1.1)); }

ImagePixel with_alpha(ImagePixel c, std::uint8_t a) {
  // The colour arrives by value, so the shared constants keep their own alpha.
  c.a = a;
  return c;
}

phone::display::Image caption() {
  Painter p(16, 16);
  p.fill(rounded_box({0, 0}, {16, 16}, 3.5), kBlue);
  // The ring is 1.9 wide around radius 4.1, so it covers radii 3.15 to 5.05.
  p.fill(outline(circle({8, 7.6}, 4.1), 1.9), kWhite);
  p.fill(segment({9.6, 9.8}, {12.6, 13.2}, 1.0), kWhite);
  return p.image();
}

phone::display::Image page() {
  Painter p(kItemSide, kItemSide);
  p.fill(person(11, 6.6, 1), kBlue);
  return p.image();
}

phone::display::Image friends() {
  Painter p(kItemSide, kItemSide);
  // The front figure is built first because its shape is needed to cut the one behind it. The gap
  // is removed from the back shape rather than painted, so it stays transparent on any background.
  const Shape front = person(8.3, 7.4, 0.92);
  p.fill(behind(person(14.6, 5.6, 0.82), front), kPaleBlue);
  p.fill(front, kBlue);
  return p.image();
}

phone::display::Image messages() {
  Painter p(kItemSide, kItemSide);
  p.fill(rounded_box({1.5, 4.5}, {20.5, 17.5}, 1.8), kBlue);
  // Both strokes end at (11, 12.2) and are united before filling, so the joint is blended once and
  // shows no seam.
  p.fill(unite(segment({3.2, 6.2}, {11, 12.2}, 0.85), segment({11, 12.2}, {18.8, 6.2}, 0.85)),
         kWhite);
  return p.image();
}

phone::display::Image events() {
  Painter p(kItemSide, kItemSide);
  const Shape sheet = rounded_box({2.5, 4}, {19.5, 20.5}, 2);
  p.fill(sheet, kWhite);
  // Intersecting the band with the sheet makes it follow the rounded top corners; it ends at y 9.
  p.fill(intersect(sheet, rounded_box({0, 0}, {22, 9})), kRed);
  // Drawn after the white and red so that it covers their edges, 0.65 pixels to each side of the
  // sheet's boundary.
  p.fill(outline(sheet, 1.3), kDark);
  p.fill(unite(rounded_box({6, 2}, {8, 6.5}, 0.8), rounded_box({14, 2}, {16, 6.5}, 0.8)), kDark);
  p.fill(star({11, 14.8}, 4.6, 1.9), kGold);
  return p.image();
}

phone::display::Image photos() {
  Painter p(kItemSide, kItemSide);
  // The small box reaches down to y 8 while the body starts at 7, and this overlap joins them into
  // one silhouette.
  p.fill(unite(rounded_box({1.5, 7}, {20.5, 19}, 2.4), rounded_box({6.5, 4.5}, {13.5, 8}, 1)),
         kDark);
  p.fill(circle({11, 13}, 4.6), kWhite);
  // Covers the middle of the white disc, leaving a white ring 1.6 pixels wide.
  p.fill(circle({11, 13}, 3.0), kBlue);
  p.fill(circle({10, 12}, 0.9), with_alpha(kWhite, 200));
  p.fill(rounded_box({16, 8.8}, {18.8, 10.6}, 0.5), kGold);
  return p.image();
}

phone::display::Image videos() {
  Painter p(kItemSide, kItemSide);
  p.fill(rounded_box({1.5, 3.5}, {20.5, 18.5}, 1.6), kDark);
  // Holes 2.4 wide at a pitch of 4 leave gaps of 1.6; the last ends at 17.9, inside the frame's
  // right edge at 20.5.
  for (double x : {3.5, 7.5, 11.5, 15.5}) {
    p.fill(rounded_box({x, 4.8}, {x + 2.4, 6.6}, 0.4), kWhite);
    p.fill(rounded_box({x, 15.4}, {x + 2.4, 17.2}, 0.4), kWhite);
  }
  p.fill(polygon({{8.6, 7.9}, {8.6, 14.1}, {14.6, 11}}), kWhite);
  return p.image();
}

phone::display::Image groups() {
  Painter p(kItemSide, kItemSide);
  // Both side figures are cut by this one shape, so it has to exist before them.
  const Shape front = person(11, 8.2, 0.8);
  const Shape left = behind(person(4.6, 6.4, 0.64), front);
  const Shape right = behind(person(17.4, 6.4, 0.64), front);
  p.fill(unite(left, right), kPaleBlue);
  p.fill(front, kBlue);
  return p.image();
}

// The popup puts its icon 20 pixels left of its text (at 16,66 and 36,82 by
// default), so the bell is drawn on a 32-unit grid scaled to 18 pixels.
phone::display::Image popup() {
  constexpr int kSide = 18;
  // One grid unit is 0.5625 pixels, so the grid's middle, 16, falls on pixel 9. Every coordinate
  // and radius below needs this factor.
  constexpr double k = kSide / 32.0;
  Painter p(kSide, kSide);
  const Shape bell =
      unite(unite(circle({16 * k, 12.5 * k}, 7.8 * k), polygon({{8.2 * k, 12.5 * k}, {23.8 * k, 12.5 * k},
                                                              {26.5 * k, 22.5 * k}, {5.5 * k, 22.5 * k}})),
            rounded_box({3.8 * k, 21.2 * k}, {28.2 * k, 25 * k}, 1.8 * k));
  // The two discs go down before the bell, which hides their inner parts: the lower one spans 24.3
  // to 29.7 units, and the grown bell covers it down to 26.
  p.fill(circle({16 * k, 27 * k}, 2.7 * k), kDeepGold);
  p.fill(circle({16 * k, 3.4 * k}, 2.2 * k), kDeepGold);
  // The grown copy lies under the bell itself, so only a dark rim about 0.56 pixels wide remains
  // visible.
  p.fill(grow(bell, 1.0 * k), kDeepGold);
  p.fill(bell, kGold);
  p.fill(segment({11.6 * k, 10.4 * k}, {10.3 * k, 18.5 * k}, 1.0 * k), kPaleGold);
  return p.image();
}

}  // namespace

// The names are relative and include the img folder, which must exist before the pictures are
// saved; main creates it first.
std::vector<Picture> draw_pictures() {
  std::vector<Picture> pictures;
  pictures.push_back({"img/caption.png", caption()});
  pictures.push_back({"img/page.png", page()});
  pictures.push_back({"img/friends.png", friends()});
  pictures.push_back({"img/messages.png", messages()});
  pictures.push_back({"img/events.png", events()});
  pictures.push_back({"img/photos.png", photos()});
  pictures.push_back({"img/videos.png", videos()});
  pictures.push_back({"img/groups.png", groups()});
  pictures.push_back({"img/popup.png", popup()});
  return pictures;
}

}  // namespace make_assets
