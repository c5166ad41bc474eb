#include "runtime/path_quote.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

TEST(QuotedPath, EscapesLikeAStringLiteral) {
  struct Case {
    std::string path, want;
  };
  const std::vector<Case> cases = {
      {"dir/a.fa", R"("dir/a.fa")"},
      {"", R"("")"},
      {"it's", R"("it's")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"t\tr\rn\n", R"("t\tr\rn\n")"},
      {"bell\x07" "esc\x1b[31m", R"("bell\u{7}esc\u{1b}[31m")"},
      {"del\x7f", R"("del\u{7f}")"},
      {"g\xc3\xa9nome \xce\xb1.fa", "\"g\xc3\xa9nome \xce\xb1.fa\""},  // printable UTF-8 stays
      {"nbsp\xc2\xa0", R"("nbsp\u{a0}")"},
      {"c1\xc2\x85", R"("c1\u{85}")"},
      {"rlo\xe2\x80\xae", R"("rlo\u{202e}")"},
      {"bad\xff\xfe", R"("bad\xFF\xFE")"},
      {"cut\xc3", R"("cut\xC3")"},
      {"over\xc0\xaf", R"("over\xC0\xAF")"},
      {"surr\xed\xa0\x80", R"("surr\xED\xA0\x80")"},
      {"emoji\xf0\x9f\xa7\xac", "\"emoji\xf0\x9f\xa7\xac\""},
  };
  // On failure the expected text is streamed, since it shows the escapes in readable form.
  for (const Case& c : cases) EXPECT_EQ(quoted_path(c.path), c.want) << c.want;
}

}  // namespace
}  // namespace qv
