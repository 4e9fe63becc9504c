#pragma once
// HTML escaping in runs, for writers of pages: the text between the
// characters that need an entity is handed on whole, so most texts go out in
// one piece.
#include <array>
#include <cstdint>
#include <string_view>

// Hands `put` the runs of `s` and, in their places, the entities of & < >
// and the double quote, in order.
template <typename Put>
inline void HtmlEscapeRuns(std::string_view s, Put&& put) {
  static constexpr auto kEntity = [] {
    std::array<uint8_t, 256> t{};
    t[uint8_t('&')] = 1;
    t[uint8_t('<')] = 2;
    t[uint8_t('>')] = 3;
    t[uint8_t('"')] = 4;
    return t;
  }();
  static constexpr std::string_view kText[] = {"", "&amp;", "&lt;", "&gt;", "&quot;"};
  const char* from = s.data();
  const char* const end = from + s.size();
  for (const char* p = from; p != end; ++p) {
    const uint8_t e = kEntity[static_cast<uint8_t>(*p)];
    if (e == 0) continue;
    put(std::string_view(from, static_cast<size_t>(p - from)));
    put(kText[e]);
    from = p + 1;
  }
  put(std::string_view(from, static_cast<size_t>(end - from)));
}
