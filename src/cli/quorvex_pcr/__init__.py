"""Off-target products found primer-first, as a PCR finds them: every site of
each candidate's oligos on both strands of every target record, within an
edit distance, and every pair of sites that face each other close enough to
amplify, each scored by Primer3's thermodynamic model.

    products = quorvex_pcr.find_products(candidates, "genomes/")
    likely = [p for p in products if p.call == "likely"]

With `client=` (a dask.distributed.Client or a scheduler address) the
workers read the files, with identical results.
"""

from __future__ import annotations

from collections.abc import Sequence
from typing import Any, SupportsFloat, SupportsIndex

import quorvex

from quorvex_glue import ProductSettings
from quorvex_pcr.binding import DEFAULT_TM_MARGIN, Thermo
from quorvex_pcr.records import Oligos, Product, oligos_of
from quorvex_pcr.search import products_of, search_files, search_folder

__all__ = ["find_products", "Oligos", "Product", "ProductSettings", "Thermo", "DEFAULT_TM_MARGIN", "search_folder",
           "search_files", "products_of"]


def find_products(candidates: Sequence[quorvex.PrimerCandidate | Oligos], sequences_dir: str, *,
                  max_edits: SupportsIndex = 3, exact_3prime: SupportsIndex = 0, max_product: SupportsIndex = 2000,
                  tm_margin: SupportsFloat = DEFAULT_TM_MARGIN, target_ambiguity: str = "match",
                  num_threads: SupportsIndex = 0, client: Any = None, files_per_task: int | None = None,
                  show_progress: bool = False) -> list[Product]:
    """Every product of the candidates' oligos in the FASTA files (gzip
    included) of `sequences_dir`, in candidate order, then file, record and
    position. A candidate is a PrimerCandidate (its two primers) or Oligos
    (with a probe); oligos are IUPAC letters, 1 to 64 of them."""
    oligos = [oligos_of(c) for c in candidates]
    settings = ProductSettings.of(max_edits, exact_3prime, max_product, target_ambiguity, num_threads)
    _, products = search_folder(oligos, sequences_dir, settings, tm_margin=float(tm_margin), client=client,
                                files_per_task=files_per_task, show_progress=show_progress)
    return products
