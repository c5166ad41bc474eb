/*
 * Replays stored fuzz inputs through the search and aligner checks, which compare against the
 * plain recurrence and the full matrices.
 */
#include <gtest/gtest.h>

#include "../../fuzz/corpus_replay.hpp"
#include "../../fuzz/myers_search_check.hpp"
#include "../../fuzz/semiglobal_aligner_check.hpp"

namespace qv::fuzz {
namespace {

TEST(SearchAlignRegressions, KeptSearchInputsAgreeWithThePlainRecurrence) {
  replay_corpus("myers_search", check_myers_search);
}

TEST(SearchAlignRegressions, KeptAlignerInputsAgreeWithTheFullMatrices) {
  replay_corpus("semiglobal_aligner", check_semiglobal_aligner);
}

}  // namespace
}  // namespace qv::fuzz
