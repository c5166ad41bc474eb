#pragma once
// What the region searches of quorvex_stages (find_regions and the conserved
// run) read and return alike.

#include <Python.h>

#include <string>
#include <vector>

#include "regions/contig_regions.hpp"
#include "regions/file_walk.hpp"

namespace qv::py {

// output_paths must be (regions_output_path, fasta_output_path); ValueError
// otherwise.
bool check_output_pair(const std::vector<std::string>& outputs);

// 'skip' or 'stop'; ValueError otherwise.
bool read_unreadable(const std::string& text, UnreadableFiles& out);

// (contigs, skipped), as find_regions returns them.
PyObject* contigs_and_skipped(const std::vector<ContigRegions>& contigs, const std::vector<SkippedFile>& skipped);

}  // namespace qv::py
