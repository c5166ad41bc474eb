#pragma once
// Whether a reader decodes gzip input. The stages of the command do, so that
// genomes may stay compressed; quorvex.process_seqs and
// quorvex.check_specificity read every file as text, as they always have (a
// gzip file is then not valid UTF-8, and their folder scan skips .gz names).

namespace qv {

enum class GzipInput {
  // Every byte is text.
  AsText,
  // A file whose first bytes are the gzip magic is decoded as it is read,
  // whatever its name; any other file is text. Folder listings also take the
  // FASTA names with a .gz suffix.
  Decoded,
};

}  // namespace qv
