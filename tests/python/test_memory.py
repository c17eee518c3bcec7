"""Renders too large for the machine are refused before anything is copied, with
MemoryError in the words the tool refuses such a frame with; what the blur library's plan
says a render needs decides it, so a small render at a large radius is not refused."""

import re

import numpy as np
import pytest

import quobrel

TOO_LARGE = re.compile(
    r"image: is (\d+) x (\d+) pixels; rendering it needs about [0-9.]+ [MGT]B of memory and this machine has "
    r"[0-9.]+ [MGT]B available; crop or scale the image down first")


def view(height, width, dtype=np.uint8):
    """An image of any size over a few bytes: every pixel is the same one."""
    return np.lib.stride_tricks.as_strided(np.zeros(4, dtype), (height, width, 4), (0, 0, np.dtype(dtype).itemsize))


@pytest.mark.parametrize("height, width, dtype, keywords", [
    (60000, 60000, np.uint8, {}),
    (1048576, 1048576, np.uint8, {}),
    (30000, 30000, np.float32, {"edge": "mirror"}),
    # Small, but grown by a radius of 10000 on every side, in float.
    (1, 1048576, np.float32, {"edge": "expand"}),
], ids=["60000-square", "largest-square", "30000-float", "widest-expanded"])
def test_a_render_too_large_is_refused_before_the_copy(height, width, dtype, keywords):
    with pytest.raises(MemoryError) as refused:
        quobrel.lens_blur(view(height, width, dtype), 10000 if "edge" in keywords else 50, **keywords)
    match = TOO_LARGE.fullmatch(str(refused.value))
    assert match, str(refused.value)
    assert (int(match.group(1)), int(match.group(2))) == (width, height)


def test_edge_none_needs_no_border_planes():
    """Edge None blurs the layer alone: a 16 x 16 layer at radius 10000 renders, where an
    estimate that counted a border of the radius asked for gigabytes."""
    image = np.random.default_rng(3).integers(0, 256, (16, 16, 4), np.uint8)
    out = quobrel.lens_blur(image, 10000, edge="none", gain_type="glow")
    assert out.shape == (16, 16, 4)
