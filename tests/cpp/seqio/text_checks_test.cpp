#include <gtest/gtest.h>

#include <string>

#include "seqio/utf8.hpp"
#include "seqio/white_space.hpp"

namespace qv {
namespace {

TEST(Utf8, AcceptsWellFormedText) {
  for (const std::string text :
       {"", "ACGT", "\u00E9", "\u20AC", "\U0001D11E", "\U0010FFFF", "\uD7FF\uE000", "a\u00E9b\u20ACc"}) {
    EXPECT_TRUE(is_valid_utf8(text)) << text;
  }
}

TEST(Utf8, RejectsIllFormedText) {
  const char* cases[] = {
      "\x80",              // stray continuation
      "\xc0\x80",          // overlong NUL
      "\xc1\xbf",          // overlong ASCII
      "\xe0\x80\x80",      // overlong 3-byte
      "\xe0\x9f\xbf",      // overlong 3-byte, top
      "\xed\xa0\x80",      // surrogate
      "\xed\xbf\xbf",      // surrogate, top
      "\xf0\x8f\xbf\xbf",  // overlong 4-byte
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "\xf5\x80\x80\x80",  // lead byte out of range
      "\xff",
      "\xc3",              // truncated 2-byte
      "\xe2\x82",          // truncated 3-byte
      "\xf0\x9d\x84",      // truncated 4-byte
      "\xe2\x28\xa1",      // bad second byte
      "\xc3\xa9\xa9",      // extra continuation
  };
  for (const char* bytes : cases) EXPECT_FALSE(is_valid_utf8(bytes)) << ::testing::PrintToString(bytes);
}

// The word-at-a-time path must see a bad byte at any offset and any alignment
// within a long ASCII run, and must not reject a good character there.
TEST(Utf8, FindsBadByteAtEveryOffsetOfAsciiRun) {
  for (std::size_t len = 1; len <= 100; len += 11) {
    for (std::size_t at = 0; at < len; ++at) {
      std::string bad(len, 'A');
      bad[at] = '\xff';
      EXPECT_FALSE(is_valid_utf8(bad)) << len << " " << at;
      std::string good(len, 'A');
      good.replace(at, 1, "\u00E9");
      EXPECT_TRUE(is_valid_utf8(good)) << len << " " << at;
      std::string cut(len, 'A');
      cut[at] = '\xc3';  // lead byte followed by ASCII or nothing
      EXPECT_FALSE(is_valid_utf8(cut)) << len << " " << at;
    }
  }
}

TEST(WhiteSpace, TrimsEveryMemberFromBothEnds) {
  const char* members[] = {"\t", "\n", "\v", "\f", "\r", " ", "\u0085", "\u00A0", "\u1680",
                           "\u2000", "\u2001", "\u2005", "\u2009", "\u200A", "\u2028", "\u2029",
                           "\u202F", "\u205F", "\u3000"};
  for (const std::string ws : members) {
    EXPECT_EQ(trim_white_space(ws + ws + "a" + ws + "b" + ws), "a" + ws + "b") << ws;
    EXPECT_EQ(trim_white_space(ws), "") << ws;
  }
}

TEST(WhiteSpace, KeepsNonMembers) {
  const char* others[] = {"\u200B", "\u180E", "\uFEFF", "\u2030", "\u0080", "\u00A1", "\u200C",
                          "\u3001", "\u2060", "\x1c", "\x7f"};
  for (const std::string other : others) {
    EXPECT_EQ(trim_white_space(" " + other + " "), other) << ::testing::PrintToString(other);
  }
}

}  // namespace
}  // namespace qv
