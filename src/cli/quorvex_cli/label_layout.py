"""Labels along one axis that do not collide: each label as near its mark as
it can be, in the marks' order, at least a label's width from its
neighbours and inside the axis."""

from collections.abc import Sequence


def spread_labels(marks: Sequence[float], gap: float, low: float, high: float) -> list[float]:
    """Label positions for `marks` (in any order; the result follows them):
    neighbours at least `gap` apart, all within [low, high] when there is room
    (otherwise evenly over it), each moved as little as the others allow."""
    if not marks:
        return []
    order = sorted(range(len(marks)), key=lambda i: (marks[i], i))
    count = len(order)
    if gap * (count - 1) > high - low:
        step = (high - low) / max(count - 1, 1)
        placed = [low + step * n for n in range(count)]
    else:
        # Clusters of labels that push each other apart, each centred on its
        # marks and kept inside the axis; a cluster that then reaches the one
        # before it merges with it, until none do.
        clusters: list[list[int]] = []  # positions in `order`
        starts: list[float] = []
        for n in range(count):
            clusters.append([n])
            starts.append(0.0)
            while True:
                members = clusters[-1]
                width = gap * (len(members) - 1)
                centre = sum(marks[order[m]] for m in members) / len(members)
                start = min(max(centre - width / 2, low), high - width)
                starts[-1] = start
                if len(clusters) > 1 and starts[-2] + gap * len(clusters[-2]) > start:
                    clusters[-2].extend(clusters.pop())
                    starts.pop()
                    continue
                break
        placed = [0.0] * count
        for members, start in zip(clusters, starts):
            for offset, m in enumerate(members):
                placed[m] = start + gap * offset
    out = [0.0] * count
    for n, i in enumerate(order):
        out[i] = placed[n]
    return out
