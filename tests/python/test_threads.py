"""Renders from two Python threads at once: the interpreter's lock is released during the
blur, so both run in the module together, and each result must be what the same render
gives alone."""

import threading

import numpy as np
import pytest

import quobrel
from quobrel_test_support import make_image

# Pairs of renders: the same blur instance (same dtype and opacity), which serialises
# its calls, and different instances, which run side by side.
PAIRS = {
    "same-instance": (
        (make_image(90, 120, 4, np.uint8, seed=1), dict(radius=17, gain_type="exp", edge="expand")),
        (make_image(70, 150, 4, np.uint8, seed=2), dict(radius=9.5, gain_type="glow", edge="none", shape="hexagon")),
    ),
    "different-instances": (
        (make_image(100, 80, 3, np.float32, seed=3), dict(radius=23, gain_type="gamma", edge="mirror")),
        (make_image(60, 130, 4, np.uint16, seed=4), dict(radius=12.25, gain_type="glow-shine-only", edge="auto")),
    ),
}


@pytest.mark.parametrize("pair", PAIRS, ids=list(PAIRS))
def test_two_threads_at_once_give_the_renders_done_one_after_the_other(pair):
    calls = PAIRS[pair]
    alone = [quobrel.lens_blur(image, **params) for image, params in calls]
    rounds = 4
    start = threading.Barrier(len(calls))
    results = [[None] * rounds for _ in calls]
    failures = []

    def render(index):
        image, params = calls[index]
        try:
            for n in range(rounds):
                start.wait()
                results[index][n] = quobrel.lens_blur(image, **params)
        except Exception as e:  # reported by the main thread
            failures.append(e)
            start.abort()

    threads = [threading.Thread(target=render, args=(i,)) for i in range(len(calls))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures
    for index, expected in enumerate(alone):
        for result in results[index]:
            np.testing.assert_array_equal(result, expected)
