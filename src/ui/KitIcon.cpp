/*
 * Builds a 20 by 20, 24-bit BMP in memory from text art and a character-to-colour list, and sets
 * picture bytes as a push button's icon. KitIconBmp's bytes are one kind KitButtonIcon can load,
 * alongside any format QPixmap reads.
 */
#include "ui/KitIcon.h"

#include <QIcon>
#include <QPixmap>
#include <QPushButton>

std::string KitIconBmp(const std::vector<std::string>& art,
                       const std::vector<std::pair<char, kit::Color>>& colors) {
  // Each row is 60 bytes, a multiple of four, so BMP rows need no padding.
  const int w = 20, h = 20, rowBytes = w * 3;
  // 54 is the 14-byte file header plus the 40-byte info header.
  const int pixels = rowBytes * h, size = 54 + pixels;
  std::string b(size, '\0');
  auto put32 = [&](int at, int v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // Header fields by offset: 2 file size, 10 pixel offset, 14 info header size, 18 and 22 width
  // and height, 26 one plane, 28 bits per pixel, 34 pixel bytes. All other fields stay zero.
  b[0] = 'B';
  b[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  b[26] = 1;
  b[28] = 24;
  put32(34, pixels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      kit::Color c{255, 255, 255};
      const char ch =
          y < static_cast<int>(art.size()) && x < static_cast<int>(art[y].size()) ? art[y][x] : ' ';
      // When a character appears more than once in the list, the later colour wins.
      for (const auto& [key, color] : colors)
        if (key == ch) c = color;
      const int at = 54 + (h - 1 - y) * rowBytes + x * 3;  // rows bottom-up, BGR
      b[at] = static_cast<char>(c.b);
      b[at + 1] = static_cast<char>(c.g);
      b[at + 2] = static_cast<char>(c.r);
    }
  return b;
}

bool KitButtonIcon(kit::Window& w, const std::string& button, const std::string& bytes) {
  auto* b = qobject_cast<QPushButton*>(w[button].Widget());
  // qobject_cast gives null when the named control's widget is not a QPushButton.
  if (!b) return false;
  QPixmap p;
  if (!p.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                      static_cast<uint>(bytes.size())))
    return false;
  b->setIcon(QIcon(p));
  // The icon is shown at the picture's own size.
  b->setIconSize(p.size());
  return true;
}
