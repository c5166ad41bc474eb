#include "specificity/reverse_complement.hpp"

#include <array>
#include <cstddef>
#include <vector>

namespace qv {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

constexpr std::array<char, 256> make_complement_table() {
  std::array<char, 256> t{};
  for (std::size_t c = 0; c < 256; ++c) t[c] = static_cast<char>(c);
  t['A'] = 'T'; t['a'] = 'T';
  t['C'] = 'G'; t['c'] = 'G';
  t['G'] = 'C'; t['g'] = 'C';
  t['T'] = 'A'; t['t'] = 'A';
  return t;
}
constexpr std::array<char, 256> kComplement = make_complement_table();

// Length of the well-formed UTF-8 sequence at s[0..n), or, when it is not
// well formed, minus the length of its maximal valid prefix (at least 1):
// the bytes one U+FFFD stands for.
long utf8_sequence(const unsigned char* s, std::size_t n) {
  const unsigned char b = s[0];
  if (b < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b >= 0xC2 && b <= 0xDF) need = 1;
  else if (b == 0xE0) { need = 2; lo = 0xA0; }
  else if (b == 0xED) { need = 2; hi = 0x9F; }
  else if (b >= 0xE1 && b <= 0xEF) need = 2;
  else if (b == 0xF0) { need = 3; lo = 0x90; }
  else if (b == 0xF4) { need = 3; hi = 0x8F; }
  else if (b >= 0xF1 && b <= 0xF3) need = 3;
  else return -1;
  for (std::size_t k = 1; k <= need; ++k) {
    if (k >= n) return -static_cast<long>(k);
    const unsigned char c = s[k];
    const bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
    if (!ok) return -static_cast<long>(k);
  }
  return static_cast<long>(need + 1);
}

}  // namespace

std::string reverse_complement(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();

  // Fast path for the usual case: plain ASCII is its own character sequence.
  std::size_t i = 0;
  while (i < n && s[i] < 0x80) ++i;
  if (i == n) {
    std::string out(n, '\0');
    for (std::size_t k = 0; k < n; ++k) out[n - 1 - k] = kComplement[s[k]];
    return out;
  }

  // Split into characters (start, length in the decoded text), then emit them
  // last to first.
  std::string decoded;
  decoded.reserve(n + 8);
  std::vector<std::size_t> starts;
  starts.reserve(n);
  for (i = 0; i < n;) {
    const long len = utf8_sequence(s + i, n - i);
    starts.push_back(decoded.size());
    if (len > 0) {
      decoded.append(text.substr(i, static_cast<std::size_t>(len)));
      i += static_cast<std::size_t>(len);
    } else {
      decoded.append(kReplacement);
      i += static_cast<std::size_t>(-len);
    }
  }
  std::string out;
  out.reserve(decoded.size());
  std::size_t end = decoded.size();
  for (std::size_t c = starts.size(); c-- > 0;) {
    const std::size_t start = starts[c];
    if (end - start == 1)
      out.push_back(kComplement[static_cast<unsigned char>(decoded[start])]);
    else
      out.append(decoded, start, end - start);
    end = start;
  }
  return out;
}

}  // namespace qv
