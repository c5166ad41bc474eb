"""process_seqs and check_specificity spread over a Dask cluster.

Both split exactly by file. The exclusive k-mers are the reference's candidates
minus the union of the reference k-mers each comparison file holds; a
candidate's specificity over many targets is the merge, in target order, of its
partial results over consecutive groups of target files. Groups of files go to
the workers as tasks, which read the files from paths they can see themselves
(a shared file system) and run the same native stages as one machine does; the
reference's index (packed, under half a byte per base) or the candidates are
sent to every worker once; the small marks and partial results come back and
are reduced here. The report, the region FASTA file and the returned lists
equal those of the single-machine call on the same inputs. Since the tasks run
the command's stages, gzip-compressed genomes are read too (the reference, and
x.fa.gz and the like in the folders), where quorvex's own two functions read
every file as text.

    from dask.distributed import Client
    import quorvex_dask

    with Client("tcp://scheduler:8786") as client:
        contigs = quorvex_dask.process_seqs("ref.fasta", "genomes/", 21, 0, 100,
                                            "regions.txt", "regions.fasta", 1, client=client)

`client` may also be a scheduler address. Tasks are pure: a worker lost
mid-run has its tasks run again elsewhere, with the same result. Relative
paths are made absolute here, against this process's folder, before any is
sent: a worker's own folder plays no part.
"""

from __future__ import annotations

from quorvex_glue import PanicException

from quorvex_dask.check import check_specificity, merge_group_partials
from quorvex_dask.cluster import SchedulerLost, SchedulerUnreachable, connect
from quorvex_dask.regions import find_regions, process_seqs

__all__ = ["PanicException", "SchedulerUnreachable", "SchedulerLost", "connect", "process_seqs", "find_regions",
           "check_specificity", "merge_group_partials"]
