#pragma once
// Filling "{}" placeholders in order, so every message is written once in the
// very shape it has on the terminal or in a file.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace qv {

// Each "{}" in `tmpl` takes the next value; a template with more "{}" than
// values leaves the extra ones as they are.
inline std::string fill(std::string_view tmpl, std::initializer_list<std::string_view> values) {
  std::string out;
  std::size_t extra = 0;
  for (std::string_view v : values) extra += v.size();
  out.reserve(tmpl.size() + extra);
  auto next = values.begin();
  std::size_t i = 0;
  while (i < tmpl.size()) {
    if (next != values.end() && tmpl[i] == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '}') {
      out += *next++;
      i += 2;
    } else {
      out += tmpl[i++];
    }
  }
  return out;
}

}  // namespace qv
