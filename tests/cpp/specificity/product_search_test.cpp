#include "specificity/product_search.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../scratch_dir.hpp"
#include "random_sequences.hpp"
#include "specificity/target_stream.hpp"

namespace qv {
namespace {

PrimerSite site(bool reverse, std::size_t start, std::size_t end, std::size_t edits = 0) {
  PrimerSite s;
  s.reverse = reverse;
  s.start = start;
  s.end = end;
  s.edits = edits;
  return s;
}

// Facing sites of either primer pair up: left/right, left/left and
// right/right; a reverse site before its forward one, or too far, does not.
TEST(ProductPairing, EveryFacingPairWithinTheLimit) {
  std::vector<PrimerSite> sites[3];
  sites[0] = {site(false, 100, 120), site(true, 500, 520)};
  sites[1] = {site(true, 300, 320), site(false, 2400, 2420), site(true, 50, 70), site(true, 2600, 2620)};
  sites[2] = {site(true, 200, 225, 2), site(false, 210, 235, 1), site(false, 400, 425, 0)};
  const auto products = pair_sites(sites, 2000);
  ASSERT_EQ(products.size(), 3u);
  EXPECT_EQ(std::make_tuple(products[0].start, products[0].end, products[0].fwd_oligo, products[0].rev_oligo),
            std::make_tuple(100u, 320u, OligoRole::Left, OligoRole::Right));
  EXPECT_EQ(products[0].probe_edits, 1) << "the best probe site inside, either strand";
  EXPECT_EQ(std::make_tuple(products[1].start, products[1].end, products[1].fwd_oligo, products[1].rev_oligo),
            std::make_tuple(100u, 520u, OligoRole::Left, OligoRole::Left));
  EXPECT_EQ(products[1].probe_edits, 0);
  // Not left+ at 100 with right- at 2600: 2,520 bases.
  EXPECT_EQ(products[2].fwd_oligo, OligoRole::Right);
  EXPECT_EQ(products[2].rev_oligo, OligoRole::Right);
  EXPECT_EQ(products[2].start, 2400u);
  EXPECT_TRUE(pair_sites(sites, 219).empty()) << "220 bases is above a limit of 219";
  EXPECT_EQ(pair_sites(sites, 220).size(), 2u);
}

// Products planted in two files, in several records, on both strands, with
// an IUPAC code in an oligo and a gap in a site: each found once, in
// candidate, file, record and position order, with its sites' edits.
TEST(ProductSearch, PlantedProductsInFileOrder) {
  std::mt19937_64 rng(11);
  const std::string left = "GATCGGATCCTAGCATGCAA", right = "TTGCCAGTACGGATAGCTCA";
  const std::string left2 = "CCTRGACGTTAGCAGGTCAT";  // R: A or G
  const auto rc = [](const std::string& s) { return reverse_complement_codes(s); };
  const std::string interior = random_text(rng, 150);
  // Record a: a perfect product at 1000; record b: the same on the reverse
  // strand at 300, its left site with a deleted base.
  std::string a = random_text(rng, 5000), b = random_text(rng, 3000), c = random_text(rng, 4000);
  const std::string product = left + interior + rc(right);
  a.replace(1000, product.size(), product);
  std::string gapped = left;
  gapped.erase(7, 1);
  const std::string product_b = rc(gapped + interior + rc(right));
  b.replace(300, product_b.size(), product_b);
  // Record c (second file): candidate 1's left primer with G at its R, twice
  // facing itself.
  std::string plain2 = left2;
  plain2[3] = 'G';
  const std::string product_c = plain2 + interior + rc(plain2);
  c.replace(2000, product_c.size(), product_c);
  testing::ScratchDir dir;
  const std::string f1 = dir.write("one.fa", ">a first\n" + a + "\n>b\n" + b + "\n");
  const std::string f2 = dir.write("two.fa", ">c\n" + c + "\n");
  auto files = count_target_files({f1, f2}, nullptr);
  ASSERT_TRUE(files);
  const std::vector<OligoSet> oligos = {{left, right, ""}, {left2, "ACGTTGCAGTCCATGACCTA", ""}};
  ProductSettings settings;
  auto found = find_products(oligos, files->files, settings, nullptr, nullptr, GzipInput::AsText);
  ASSERT_TRUE(found) << found.error().display();
  EXPECT_EQ(found->records, 3u);
  ASSERT_EQ(found->products.size(), 3u);
  const Product& p0 = found->products[0];
  EXPECT_EQ(std::make_tuple(p0.candidate, p0.file, p0.record, p0.target, p0.start, p0.end, p0.fwd.edits, p0.rev.edits),
            std::make_tuple(0u, 0u, 0u, std::string("a first"), 1000u, 1000u + product.size(), 0u, 0u));
  const Product& p1 = found->products[1];
  EXPECT_EQ(std::make_tuple(p1.candidate, p1.file, p1.record, p1.start, p1.end, p1.fwd_oligo, p1.rev_oligo),
            std::make_tuple(0u, 0u, 1u, 300u, 300u + product_b.size(), OligoRole::Right, OligoRole::Left));
  EXPECT_EQ(p1.rev.edits, 1u);
  EXPECT_EQ(p1.rev.oligo_bases, left);
  const Product& p2 = found->products[2];
  EXPECT_EQ(std::make_tuple(p2.candidate, p2.file, p2.record, p2.start, p2.end, p2.fwd_oligo, p2.rev_oligo),
            std::make_tuple(1u, 1u, 0u, 2000u, 2000u + product_c.size(), OligoRole::Left, OligoRole::Left));
  EXPECT_EQ(p2.fwd.oligo_bases, plain2) << "the IUPAC letter as the base it meets";
  // A product longer than the limit is no product.
  settings.max_product = product_b.size() - 1;
  auto shorter = find_products(oligos, files->files, settings, nullptr, nullptr, GzipInput::AsText);
  ASSERT_TRUE(shorter);
  EXPECT_TRUE(shorter->products.empty());
}

TEST(ProductSearch, OligosThatCannotBeSearched) {
  EXPECT_FALSE(oligo_problem({{"ACGT", "GGCC", ""}}));
  EXPECT_TRUE(oligo_problem({{std::string(65, 'A'), "GGCC", ""}}));
  EXPECT_TRUE(oligo_problem({{"ACGT", "GG CC", ""}}));
  EXPECT_TRUE(oligo_problem({{"", "GGCC", ""}}));
}

}  // namespace
}  // namespace qv
