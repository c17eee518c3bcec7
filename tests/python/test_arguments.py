"""Every refused argument, with its exception and its whole message: TypeError for an
argument of the wrong type, ValueError naming the argument, the value and what is allowed
(the tool's own lines for the parameters, with the keyword's name)."""

import re

import numpy as np
import pytest

import quobrel

RGBA = np.zeros((4, 5, 4), np.uint8)

GAIN_TYPES = "exp, gamma, glow-shine-only, glow"
EDGES = "auto, expand, repeat, mirror, tile, none"
SHAPES = "hexagon, regular-hexagon"
CHANNELS = "give 3 (RGB, opaque) or 4 (RGBA, straight alpha)"
NOT_HWC = "is not height x width x channels; give an H x W x 3 (RGB) or H x W x 4 (RGBA) array"

REFUSED = [
    # name, image, keywords, exception, message
    ("image-list", [[[0, 0, 0]]], {}, TypeError, "image: expected a numpy.ndarray, got list"),
    ("image-none", None, {}, TypeError, "image: expected a numpy.ndarray, got NoneType"),
    ("image-2d", np.zeros((4, 5), np.uint8), {}, ValueError, "image: shape (4, 5) " + NOT_HWC),
    ("image-4d", np.zeros((1, 4, 5, 4), np.uint8), {}, ValueError, "image: shape (1, 4, 5, 4) " + NOT_HWC),
    ("image-2-channels", np.zeros((4, 5, 2), np.uint8), {}, ValueError,
     "image: shape (4, 5, 2) has 2 channels; " + CHANNELS),
    ("image-5-channels", np.zeros((4, 5, 5), np.float32), {}, ValueError,
     "image: shape (4, 5, 5) has 5 channels; " + CHANNELS),
    ("image-no-rows", np.zeros((0, 5, 4), np.uint8), {}, ValueError,
     "image: shape (0, 5, 4) has a side outside 1 to 1048576 pixels"),
    ("image-no-columns", np.zeros((3, 0, 3), np.uint16), {}, ValueError,
     "image: shape (3, 0, 3) has a side outside 1 to 1048576 pixels"),
    ("image-too-wide", np.broadcast_to(np.uint8(0), (1, 1048577, 4)), {}, ValueError,
     "image: shape (1, 1048577, 4) has a side outside 1 to 1048576 pixels"),
    ("dtype-float64", np.zeros((4, 5, 4)), {}, ValueError,
     "image: dtype float64 is not one of uint8, uint16, float32 (in the machine's byte order)"),
    ("dtype-int16", np.zeros((4, 5, 4), np.int16), {}, ValueError,
     "image: dtype int16 is not one of uint8, uint16, float32 (in the machine's byte order)"),
    ("dtype-bool", np.zeros((4, 5, 4), bool), {}, ValueError,
     "image: dtype bool is not one of uint8, uint16, float32 (in the machine's byte order)"),
    ("dtype-big-endian", np.zeros((4, 5, 4), ">u2"), {}, ValueError,
     "image: dtype >u2 is not one of uint8, uint16, float32 (in the machine's byte order)"),
    ("radius-negative", RGBA, dict(radius=-1), ValueError, "radius: -1 is outside 0 to 10000"),
    ("radius-above", RGBA, dict(radius=10000.5), ValueError, "radius: 10000.5 is outside 0 to 10000"),
    ("radius-just-above", RGBA, dict(radius=10000.0001), ValueError, "radius: 10000.0001 is outside 0 to 10000"),
    ("radius-nan", RGBA, dict(radius=float("nan")), ValueError, "radius: nan is not a number; give 0 to 10000"),
    ("radius-infinite", RGBA, dict(radius=float("inf")), ValueError, "radius: inf is not a number; give 0 to 10000"),
    ("radius-str", RGBA, dict(radius="12"), TypeError, "radius: expected a number, got str"),
    ("radius-none", RGBA, dict(radius=None), TypeError, "radius: expected a number, got NoneType"),
    ("radius-bool", RGBA, dict(radius=True), TypeError, "radius: expected a number, got bool"),
    ("radius-complex", RGBA, dict(radius=1j), TypeError, "radius: expected a number, got complex"),
    ("gain-above", RGBA, dict(gain=51), ValueError, "gain: 51 is outside 0 to 50"),
    ("gain-negative", RGBA, dict(gain=-0.5), ValueError, "gain: -0.5 is outside 0 to 50"),
    ("gain-str", RGBA, dict(gain="2.5"), TypeError, "gain: expected a number, got str"),
    ("gain-type-unknown", RGBA, dict(gain_type="blur"), ValueError, f"gain_type: 'blur' is not one of {GAIN_TYPES}"),
    ("gain-type-effect-name", RGBA, dict(gain_type="Glow (Shine Only)"), ValueError,
     f"gain_type: 'Glow (Shine Only)' is not one of {GAIN_TYPES}"),
    ("gain-type-number", RGBA, dict(gain_type=1), TypeError, "gain_type: expected a str, got int"),
    ("edge-unknown", RGBA, dict(edge="clamp"), ValueError, f"edge: 'clamp' is not one of {EDGES}"),
    ("edge-empty", RGBA, dict(edge=""), ValueError, f"edge: '' is not one of {EDGES}"),
    ("edge-bytes", RGBA, dict(edge=b"auto"), TypeError, "edge: expected a str, got bytes"),
    ("shape-unknown", RGBA, dict(shape="circle"), ValueError, f"shape: 'circle' is not one of {SHAPES}"),
    ("shape-none", RGBA, dict(shape=None), TypeError, "shape: expected a str, got NoneType"),
]


@pytest.mark.parametrize("name,image,keywords,exception,message", REFUSED, ids=[r[0] for r in REFUSED])
def test_refused_with_its_message(name, image, keywords, exception, message):
    keywords = {"radius": 3, **keywords}
    with pytest.raises(exception, match="^" + re.escape(message) + "$"):
        quobrel.lens_blur(image, **keywords)


def test_a_refused_call_leaves_the_module_working():
    image = np.full((6, 7, 4), 200, np.uint8)
    expected = quobrel.lens_blur(image, 4)
    for _, bad, keywords, exception, _ in REFUSED:
        with pytest.raises(exception):
            quobrel.lens_blur(bad, **{"radius": 3, **keywords})
    np.testing.assert_array_equal(quobrel.lens_blur(image, 4), expected)


@pytest.mark.parametrize("keywords", [dict(radius=0), dict(gain=0), dict(gain=50), dict(radius=250.0, gain=50)])
def test_the_ends_of_the_ranges_are_accepted(keywords):
    keywords = {"radius": 3, **keywords}
    result = quobrel.lens_blur(np.full((3, 4, 4), 90, np.uint8), edge="repeat", **keywords)
    assert result.shape == (3, 4, 4)


def test_radius_and_image_are_required():
    with pytest.raises(TypeError):
        quobrel.lens_blur(RGBA)
    with pytest.raises(TypeError):
        quobrel.lens_blur(radius=3)
