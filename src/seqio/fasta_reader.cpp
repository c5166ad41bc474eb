#include "seqio/fasta_reader.hpp"
