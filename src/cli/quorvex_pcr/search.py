"""The product search over a folder: its files in consecutive groups, each
group searched natively (quorvex_stages.find_products), on this machine or
by the workers of a Dask cluster with identical results, and each product's
sites scored here (binding)."""

from __future__ import annotations

import os
from collections.abc import Callable, Sequence
from typing import Any

import quorvex_stages as stages
from quorvex_glue import ProductSettings, record_identifier

from quorvex_pcr.binding import DEFAULT_TM_MARGIN, Thermo, own_tm, product_call, site_binding
from quorvex_pcr.records import Oligos, Product

__all__ = ["search_folder", "search_files", "products_of", "LOCAL_GROUP_BYTES"]

# Bytes of files per call on one machine: the bar moves once per call, and
# each call groups its records natively for the lanes anyway.
LOCAL_GROUP_BYTES = 32 << 20
# A gzip file holds about this many times its size in bases.
_GZIP_RATIO = 3


def _local_shards(files: list[str]) -> list[list[str]]:
    shards: list[list[str]] = []
    size = 0
    for path in files:
        try:
            weight = os.stat(path).st_size * (_GZIP_RATIO if path.endswith(".gz") else 1)
        except OSError:
            weight = 0  # the stage reports it
        if not shards or size >= LOCAL_GROUP_BYTES:
            shards.append([])
            size = 0
        shards[-1].append(path)
        size += weight
    return shards


def _task(rows: list[tuple[str, str, str]], paths: list[str], settings: ProductSettings) -> Any:
    from quorvex_dask.cluster import on_worker

    return on_worker("find_products", rows, paths, settings)


def search_files(oligos: Sequence[Oligos], files: list[str], settings: ProductSettings, *, client: Any = None,
                 files_per_task: int | None = None,
                 on_files: Callable[[int], None] | None = None) -> list[tuple[list[str], Any]]:
    """The native results of each group of `files`, in file order, with the
    group's files. `on_files(n)` is told as each group is done."""
    rows = [(o.left, o.right, o.probe) for o in oligos]
    if client is None:
        results = []
        for shard in _local_shards(files):
            results.append((shard, stages.find_products(rows, shard, settings)))
            if on_files:
                on_files(len(shard))
        return results
    from quorvex_dask.cluster import client_of, run_shards, shard_files, total_threads

    with client_of(client) as cluster:
        shards = shard_files(files, files_per_task, total_threads(cluster))
        found = run_shards(cluster, rows, shards,
                           lambda shared, shard: cluster.submit(_task, shared, shard, settings),
                           lambda i, _: on_files(len(shards[i])) if on_files else None)
    return list(zip(shards, found))


def products_of(oligos: Sequence[Oligos], groups: list[tuple[list[str], Any]], *,
                tm_margin: float = DEFAULT_TM_MARGIN, thermo: Thermo = Thermo()) -> tuple[int, list[Product]]:
    """The records searched and the products, scored, in candidate order,
    then file, record and position."""
    records = 0
    rows: list[tuple[int, int, Any]] = []
    file_index = 0
    names: list[str] = []
    for shard, (shard_records, found) in groups:
        records += shard_records
        for row in found:
            rows.append((row[0], file_index + row[1], row))
        names.extend(os.path.basename(p) for p in shard)
        file_index += len(shard)
    # Groups come in file order: candidates first within each.
    rows.sort(key=lambda r: (r[0], r[1]))
    products = []
    for candidate, file, row in rows:
        _, _, record, target, start, end, fwd_oligo, rev_oligo, fwd_site, rev_site, probe_edits = row
        sites = []
        for edits, matched, oligo_bases, site_bases in (fwd_site, rev_site):
            sites.append((site_binding(oligo_bases, site_bases, thermo), own_tm(oligo_bases, thermo), matched))
        call = product_call((sites[0], sites[1]), tm_margin)
        products.append(Product(
            candidate=candidate, header=oligos[candidate].header, target_file=names[file],
            target=record_identifier(target), record=record, start=start, end=end, fwd_primer=fwd_oligo,
            rev_primer=rev_oligo, fwd_edits=fwd_site[0], rev_edits=rev_site[0], fwd_matched_3prime=fwd_site[1],
            rev_matched_3prime=rev_site[1], fwd_tm=sites[0][0].tm, rev_tm=sites[1][0].tm, fwd_dg=sites[0][0].dg,
            rev_dg=sites[1][0].dg, fwd_end_dg=sites[0][0].end_dg, rev_end_dg=sites[1][0].end_dg,
            probe_edits=probe_edits, call=call))
    return records, products


def search_folder(oligos: Sequence[Oligos], sequences_dir: str, settings: ProductSettings, *,
                  tm_margin: float = DEFAULT_TM_MARGIN, client: Any = None, files_per_task: int | None = None,
                  show_progress: bool = True) -> tuple[int, list[Product]]:
    """Every product of the oligos in the FASTA files of `sequences_dir`."""
    if client is None:
        files = stages.list_fasta_files(sequences_dir)
    else:
        from quorvex_dask.cluster import Listing

        files = Listing(sequences_dir).files
    bar = stages.StageBar("products", len(files)) if show_progress else None
    try:
        groups = search_files(oligos, files, settings, client=client, files_per_task=files_per_task,
                              on_files=bar.inc if bar else None)
    finally:
        if bar:
            bar.clear()
    return products_of(oligos, groups, tm_margin=tm_margin)
