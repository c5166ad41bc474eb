#include <gtest/gtest.h>

#include "../../fuzz/corpus_replay.hpp"
#include "../../fuzz/fasta_reader_check.hpp"

namespace qv::fuzz {
namespace {

TEST(FastaReaderRegressions, KeptFuzzInputsAgreeWithTheModel) {
  replay_corpus("fasta_reader", check_fasta_reader);
}

// The model is the fuzzer's oracle, so it is pinned to the reader's rules on
// its own: blank lines and empty records are passed over, text before the
// first header is a record without a header, a bad line drops its record.
TEST(FastaReaderRegressions, ModelFollowsTheReaderRules) {
  using Items = std::vector<FastaItem>;
  const FastaItem bad{true, {}, {}};
  EXPECT_EQ(model_fasta("\n>a\nAC\n"), (Items{{false, "a", "AC"}}));
  EXPECT_EQ(model_fasta(">\n>b\nAC\n"), (Items{{false, "b", "AC"}}));
  EXPECT_EQ(model_fasta("x\nAC\n>b\nTT"), (Items{{false, "", "xAC"}, {false, "b", "TT"}}));
  EXPECT_EQ(model_fasta(">id desc\r\nacgt\r\n\r\nNNac\r\n"), (Items{{false, "id desc", "acgtNNac"}}));
  EXPECT_EQ(model_fasta("> a\u00a0\n  AC GT\u3000\n"), (Items{{false, " a", "AC GT"}}));
  EXPECT_EQ(model_fasta(">a\nAC\n\xff\nGT\n>b\nTT\n"), (Items{bad, {false, "", "GT"}, {false, "b", "TT"}}));
  EXPECT_EQ(model_fasta(">a\n\xed\xa0\x80\n>b\n\xc0\xaf\n"), (Items{bad, bad}));
}

}  // namespace
}  // namespace qv::fuzz
