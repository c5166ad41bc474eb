"""A worker pool the system cannot start leaves no thread behind, and the next
call starts it afresh with its own thread count. Runs in a fresh interpreter,
whose first call makes the process-wide pool."""

import json
import os

import pytest

import quorvex  # noqa: F401  (loaded, so that a sanitizer runtime it links shows in the maps)
from conftest import run_python


def under_address_sanitizer():
    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        return True
    with open("/proc/self/maps", encoding="utf-8") as maps:
        return "libasan" in maps.read()


pytestmark = pytest.mark.skipif(
    under_address_sanitizer(),
    reason="AddressSanitizer reserves terabytes of address space, so no address-space limit singles out thread stacks",
)


CHILD = """
import json, os, resource, time
import quorvex

def threads():
    return len(os.listdir("/proc/self/task"))

def threads_once(count):
    # A joined thread can stay listed for a moment while the kernel finishes
    # its exit; a thread left running stays for good, so the polling only
    # keeps a leak from hanging the test.
    now = threads()
    for _ in range(3000):
        if now == count:
            break
        time.sleep(0.01)
        now = threads()
    return now

def vm_size():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024

os.mkdir("cmp")
with open("ref.fa", "w") as f:
    f.write(">c1\\nACGTTGCAAGGCTTACCGATTGACC\\n")
with open("cmp/a.fa", "w") as f:
    f.write(">x\\nTTGCAAGG\\n")

def call(num_threads):
    result = quorvex.process_seqs("ref.fa", "cmp", 4, num_threads, 0, "o.txt", "o.fa", 1)
    return [[c.header, [[r.start, r.end, r.subsequence] for r in c.regions]] for c in result]

before = threads()
# 1000 threads want 1000 stacks of address space; leave room for a quarter of
# them beyond what the interpreter uses now.
stack = resource.getrlimit(resource.RLIMIT_STACK)[0]
if stack == resource.RLIM_INFINITY:
    stack = 8 << 20
saved = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (vm_size() + 1000 * stack // 4, saved[1]))
try:
    call(1000)
    refused = None
except BaseException as e:
    refused = [type(e).__module__ + "." + type(e).__name__, [b.__name__ for b in type(e).__bases__], list(e.args)]
left = threads_once(before)
resource.setrlimit(resource.RLIMIT_AS, saved)

regions = call(2)
print(json.dumps({"refused": refused, "before": before,
                  "left": left, "regions": regions, "after": threads_once(before + 2)}))
"""


def test_a_pool_that_cannot_start_leaves_no_thread_and_the_next_call_starts_one(tmp_path):
    done = run_python(CHILD, cwd=tmp_path)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    out = json.loads(done.stdout.decode().strip().splitlines()[-1])
    assert out["refused"] == ["quorvex.PanicException", ["BaseException"],
                              ["The global thread pool has not been initialized."]], out
    assert out["left"] == out["before"], out
    assert out["regions"] == [["c1", [[0, 6, "ACGTTG"], [8, 25, "AGGCTTACCGATTGACC"]]]]
    # The pool made by the second call has that call's two workers.
    assert out["after"] == out["before"] + 2, out
