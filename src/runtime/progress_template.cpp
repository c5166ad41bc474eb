#include "runtime/progress_template.hpp"

#include <array>
#include <charconv>
#include <utility>

#include "runtime/panic.hpp"
#include "runtime/progress_format.hpp"

namespace qv::progress {

namespace {

// Keys match exactly and are case-sensitive.
constexpr std::array<std::pair<std::string_view, Key>, 9> kKeys{{
    {"spinner", Key::Spinner},
    {"msg", Key::Msg},
    {"prefix", Key::Prefix},
    {"elapsed_precise", Key::ElapsedPrecise},
    {"pos", Key::Pos},
    {"len", Key::Len},
    {"bar", Key::Bar},
    {"eta", Key::Eta},
    {"per_sec", Key::PerSec},
}};

// A name's position becomes its Color value by cast, so the order here decides which colour each
// name gives.
constexpr std::array<std::string_view, 8> kColorNames{"black", "red",     "green", "yellow",
                                                      "blue",  "magenta", "cyan",  "white"};

[[noreturn]] void bad_template(std::string_view text, std::string_view why) {
  panic("invalid progress template \"" + std::string(text) + "\": " + std::string(why));
}

Style parse_style(std::string_view words, std::string_view whole) {
  Style style;
  while (!words.empty()) {
    const std::size_t dot = words.find('.');
    const std::string_view word = words.substr(0, dot);
    words = dot == std::string_view::npos ? std::string_view() : words.substr(dot + 1);
    // Empty words are skipped, so "bold..red" reads as "bold.red".
    if (word.empty()) continue;
    if (word == "bold") {
      style.bold = true;
      continue;
    }
    bool known = false;
    // A later colour word overrides an earlier one.
    for (std::size_t c = 0; c < kColorNames.size(); ++c) {
      if (word == kColorNames[c]) {
        style.fg = static_cast<Color>(c);
        known = true;
      }
    }
    if (!known) bad_template(whole, "unknown style \"" + std::string(word) + "\"");
  }
  return style;
}

Field parse_field(std::string_view inside, std::string_view whole) {
  Field field;
  const std::size_t colon = inside.find(':');
  const std::string_view name = inside.substr(0, colon);
  bool found = false;
  for (const auto& [text, key] : kKeys) {
    if (name == text) {
      field.key = key;
      found = true;
    }
  }
  if (!found) bad_template(whole, "unknown key \"" + std::string(name) + "\"");
  // Without a colon the field keeps its default alignment, width and style.
  if (colon == std::string_view::npos) return field;

  std::string_view spec = inside.substr(colon + 1);
  if (!spec.empty() && (spec.front() == '<' || spec.front() == '>' || spec.front() == '^')) {
    field.align = spec.front();
    spec.remove_prefix(1);
  }
  std::size_t digits = 0;
  while (digits < spec.size() && spec[digits] >= '0' && spec[digits] <= '9') ++digits;
  if (digits > 0) {
    std::size_t width = 0;
    const auto [end, ec] = std::from_chars(spec.data(), spec.data() + digits, width);
    // Also fails when the digits overflow size_t.
    if (ec != std::errc() || end != spec.data() + digits) bad_template(whole, "bad width");
    field.width = width;
    spec.remove_prefix(digits);
  }
  if (spec.empty()) return field;
  // Anything after the width other than '.', as in "pos:5x", is an error.
  if (spec.front() != '.') bad_template(whole, "bad field spec");
  spec.remove_prefix(1);
  const std::size_t slash = spec.find('/');
  // For example "bar:40.cyan/blue" gives a width of 40, cyan for the bar and blue for its to-do
  // part.
  field.style = parse_style(spec.substr(0, slash), whole);
  if (slash != std::string_view::npos) field.todo_style = parse_style(spec.substr(slash + 1), whole);
  return field;
}

std::string field_text(const Field& field, const Snapshot& snap, bool color) {
  switch (field.key) {
    case Key::Spinner:
      return spinner_glyph(*snap.ticks, snap.tick, snap.finished);
    case Key::Msg:
      return std::string(snap.message);
    case Key::Prefix:
      return std::string(snap.prefix);
    case Key::ElapsedPrecise:
      return format_elapsed_precise(snap.elapsed_seconds);
    case Key::Pos:
      return std::to_string(snap.position);
    case Key::Len:
      // Without a length, the length shown is the position.
      return std::to_string(snap.length.value_or(snap.position));
    case Key::Eta:
      return format_eta(snap.eta_seconds);
    case Key::PerSec:
      return format_per_sec(snap.per_sec);
    case Key::Bar:
      return format_bar(bar_fraction(snap.position, snap.length),
                        field.width.value_or(kDefaultBarWidth), *snap.chars, field.style,
                        field.todo_style, color);
  }
  // Reached only for a key value that the switch does not name.
  return {};
}

}  // namespace

Template parse_template(std::string_view text) {
  Template out;
  std::string literal;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '}' outside a field always panics, and a '{' always opens one, so no literal brace can be
    // written.
    if (text[i] == '}') bad_template(text, "unmatched '}'");
    if (text[i] != '{') {
      literal += text[i];
      continue;
    }
    // The first '}' closes the field, so its contents can never hold one.
    const std::size_t close = text.find('}', i + 1);
    if (close == std::string_view::npos) bad_template(text, "unclosed '{'");
    // The pending literal is flushed first, so the pieces keep the template's order.
    if (!literal.empty()) out.push_back(Piece{std::move(literal), std::nullopt});
    literal.clear();
    out.push_back(Piece{{}, parse_field(text.substr(i + 1, close - i - 1), text)});
    // The loop's increment then steps past the '}'.
    i = close;
  }
  if (!literal.empty()) out.push_back(Piece{std::move(literal), std::nullopt});
  return out;
}

std::string render(const Template& tmpl, const Snapshot& snap, bool color) {
  std::string out;
  for (const Piece& piece : tmpl) {
    if (!piece.field) {
      out += piece.literal;
      continue;
    }
    const Field& field = *piece.field;
    if (field.key == Key::Bar) {
      // The bar is laid out and styled by its own width.
      out += field_text(field, snap, color);
      continue;
    }
    std::string text = field_text(field, snap, color);
    // Padding comes before styling, so the padding spaces take the field's style too.
    if (field.width) text = pad(text, field.align, *field.width);
    out += field.style ? styled_as(text, *field.style, color) : text;
  }
  return out;
}

}  // namespace qv::progress
