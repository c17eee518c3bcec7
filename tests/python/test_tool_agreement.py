"""lens_blur against `quobrel render` of a file holding the same image, with the options of
the same values: the same pixels exactly, at every depth, through the files the tool reads
(PNG, TIFF, EXR), with 3 and 4 channels, opaque and transparent, at the sizes the effect
renders (Expand, and Auto on an image with transparency, grow the result)."""

import numpy as np
import pytest

import quobrel
from quobrel_test_support import WHITE, make_image, tool_render

u8, u16, f32 = np.uint8, np.uint16, np.float32

CASES = [
    # name, (height, width, channels), dtype, opaque, file, parameters
    ("png8-transparent-exp-auto-expands", (23, 37, 4), u8, False, ".png", dict(radius=6.5)),
    ("png8-opaque-glow-mirror-hexagon", (23, 37, 4), u8, True, ".png",
     dict(radius=9.3, gain_type="glow", gain=1.5, edge="mirror", shape="hexagon")),
    ("png8-rgb-gamma-tile", (31, 20, 3), u8, True, ".png", dict(radius=14, gain_type="gamma", gain=3, edge="tile")),
    ("png8-rgb-shine-only-none-gains-alpha", (17, 29, 3), u8, True, ".png",
     dict(radius=5.25, gain_type="glow-shine-only", gain=4, edge="none", shape="hexagon")),
    ("png8-one-pixel-expand", (1, 1, 4), u8, False, ".png", dict(radius=3, edge="expand")),
    ("png16-transparent-exp-expand", (21, 33, 4), u16, False, ".png", dict(radius=11.7, gain=3, edge="expand")),
    ("png16-transparent-gamma-auto-hexagon", (19, 26, 4), u16, False, ".png",
     dict(radius=45, gain_type="gamma", gain=2, shape="hexagon")),
    ("tif16-rgb-glow-repeat", (24, 30, 3), u16, True, ".tif", dict(radius=16, gain_type="glow", edge="repeat")),
    ("tif16-tall-rgb-mirror", (40, 1, 3), u16, True, ".tif", dict(radius=4, edge="mirror")),
    ("png16-radius-zero-is-the-layer", (9, 11, 4), u16, False, ".png", dict(radius=0)),
    ("exr-transparent-exp-auto", (22, 35, 4), f32, False, ".exr", dict(radius=8)),
    ("exr-opaque-glow-none", (18, 27, 4), f32, True, ".exr", dict(radius=3.3, gain_type="glow", gain=6, edge="none")),
    ("exr-wide-tile", (1, 40, 4), f32, False, ".exr", dict(radius=7, edge="tile", shape="hexagon")),
    ("tif-float-rgb-gamma-repeat-hexagon", (25, 21, 3), f32, True, ".tif",
     dict(radius=20, gain_type="gamma", gain=2.5, edge="repeat", shape="hexagon")),
]


@pytest.mark.parametrize("name,size,dtype,opaque,extension,params", CASES, ids=[c[0] for c in CASES])
def test_the_result_is_the_tools(tmp_path, name, size, dtype, opaque, extension, params):
    image = make_image(*size, dtype, seed=len(name), opaque=opaque)
    result = quobrel.lens_blur(image, **params)
    written = tool_render(tmp_path, image, extension, **params)
    assert written.dtype == result.dtype
    assert written.shape[:2] == result.shape[:2]
    if result.shape[2] == 3:
        # The tool always writes RGBA; an opaque result's alpha is white.
        assert (written[..., 3] == WHITE[dtype]).all()
        written = written[..., :3]
    np.testing.assert_array_equal(result, written)

