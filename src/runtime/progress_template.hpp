#pragma once
// The small template language of spinners and bars: literal text with
// placeholders "{key:>width.style/todo_style}".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/style.hpp"

namespace qv::progress {

enum class Key : std::uint8_t { Spinner, Msg, Prefix, ElapsedPrecise, Pos, Len, Bar, Eta, PerSec };

struct Field {
  Key key = Key::Msg;
  char align = '<';
  std::optional<std::size_t> width;
  std::optional<Style> style;
  std::optional<Style> todo_style;  // the bar's empty part
};

// Either literal text or a field.
struct Piece {
  std::string literal;
  std::optional<Field> field;
};

using Template = std::vector<Piece>;

// Throws qv::Panic for a template that does not parse: templates are constants
// of the program, so a bad one is a programming error.
Template parse_template(std::string_view text);

// Everything a template can show, as plain values.
struct Snapshot {
  std::uint64_t position = 0;
  std::optional<std::uint64_t> length;
  std::uint64_t tick = 0;
  bool finished = false;
  std::string_view message;
  std::string_view prefix;
  std::uint64_t elapsed_seconds = 0;
  double eta_seconds = 0;
  double per_sec = 0;
  const std::vector<std::string>* ticks = nullptr;  // spinner glyphs
  const std::vector<std::string>* chars = nullptr;  // bar glyphs
};

// The bar's width when the template does not give one.
inline constexpr std::size_t kDefaultBarWidth = 20;

std::string render(const Template& tmpl, const Snapshot& snap, bool color);

}  // namespace qv::progress
