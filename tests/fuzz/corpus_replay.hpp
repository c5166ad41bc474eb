#pragma once
// Replays the kept fuzz inputs (seeds and every input that once crashed or
// mismatched) of one target through its check, as ordinary C++ tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qv::fuzz {

inline std::filesystem::path corpus_dir(const std::string& target) {
  return std::filesystem::path(__FILE__).parent_path() / "corpus" / target;
}

template <class Check>
void replay_corpus(const std::string& target, Check check) {
  std::size_t replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus_dir(target))) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string problem = check(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
    EXPECT_EQ(problem, "") << entry.path();
    ++replayed;
  }
  // An empty or missing corpus must not pass as a clean replay.
  EXPECT_GT(replayed, 0u) << corpus_dir(target);
}

}  // namespace qv::fuzz
