"""What lens_blur takes and gives: every dtype with 3 and 4 channels, sizes down to 1 x 1,
tall and wide, any memory layout, and the result's size, channels and dtype."""

import numpy as np
import pytest

import quobrel
from quobrel_test_support import WHITE, make_image

DTYPES = [np.uint8, np.uint16, np.float32]


@pytest.mark.parametrize("dtype", DTYPES, ids=lambda d: d.__name__)
@pytest.mark.parametrize("channels", [3, 4])
def test_a_new_array_of_the_images_dtype_and_the_input_untouched(dtype, channels):
    image = make_image(16, 21, channels, dtype, seed=channels)
    before = image.copy()
    result = quobrel.lens_blur(image, 7.5, edge="repeat")
    assert result.dtype == dtype
    assert result.shape == (16, 21, channels)
    assert result.flags.c_contiguous and result.flags.owndata and result.flags.writeable
    assert not np.shares_memory(result, image)
    np.testing.assert_array_equal(image, before)
    assert not np.array_equal(result[..., :3], image[..., :3])


# radius, shape -> rows and columns the expanded result gains (docs/tool.md, Files: at
# Radius 20 a 1920 x 1080 layer becomes 1961 x 1120 with Hexagon and 1957 x 1124 with Regular Hexagon).
GROWTH = [
    (20, "hexagon", 40, 41),
    (20, "regular-hexagon", 44, 37),
    (12, "hexagon", 24, 25),
    (0.5, "hexagon", 2, 3),
    (0, "regular-hexagon", 0, 0),
]


@pytest.mark.parametrize("radius,shape,rows,columns", GROWTH)
@pytest.mark.parametrize("size", [(1, 1), (30, 1), (1, 30), (9, 14)], ids=["1x1", "tall", "wide", "9x14"])
def test_expand_grows_by_the_blurs_reach(radius, shape, rows, columns, size):
    for channels in (3, 4):
        image = make_image(*size, channels, np.uint8, seed=3)
        result = quobrel.lens_blur(image, radius, edge="expand", shape=shape)
        assert result.shape == (size[0] + rows, size[1] + columns, 4)


@pytest.mark.parametrize("size", [(1, 1), (30, 1), (1, 30)], ids=["1x1", "tall", "wide"])
@pytest.mark.parametrize("edge", ["repeat", "mirror", "tile", "none"])
def test_every_other_edge_keeps_the_size(size, edge):
    for dtype in DTYPES:
        result = quobrel.lens_blur(make_image(*size, 4, dtype, seed=5), 9, gain_type="glow", edge=edge)
        assert result.shape == (*size, 4)


def opaque_with_one_alpha(dtype, alpha):
    image = make_image(12, 15, 4, dtype, seed=11, opaque=True)
    image[5, 6, 3] = alpha
    return image


# Auto repeats an opaque image's border and keeps its size; any transparency expands it.
@pytest.mark.parametrize("dtype,alpha,grows", [
    (np.uint8, 255, False), (np.uint8, 254, True),
    (np.uint16, 65535, False), (np.uint16, 65534, True),
    (np.float32, 1.0, False), (np.float32, 1.5, False), (np.float32, 0.999, True),
])
def test_auto_follows_the_images_opacity(dtype, alpha, grows):
    image = opaque_with_one_alpha(dtype, alpha)
    result = quobrel.lens_blur(image, 4, shape="hexagon")
    assert result.shape == ((20, 24, 4) if grows else (12, 15, 4))
    if not grows:
        np.testing.assert_array_equal(result, quobrel.lens_blur(image, 4, shape="hexagon", edge="repeat"))
        assert (result[..., 3] == WHITE[dtype]).all()


@pytest.mark.parametrize("dtype", DTYPES, ids=lambda d: d.__name__)
@pytest.mark.parametrize("edge", ["auto", "repeat", "mirror", "tile", "expand", "none"])
def test_three_channels_are_four_with_opaque_alpha(dtype, edge):
    rgb = make_image(13, 18, 3, dtype, seed=2)
    rgba = np.concatenate([rgb, np.full((13, 18, 1), WHITE[dtype], dtype)], axis=2)
    result = quobrel.lens_blur(rgb, 6, gain_type="glow", edge=edge)
    expected = quobrel.lens_blur(rgba, 6, gain_type="glow", edge=edge)
    if edge in ("expand", "none"):  # transparent borders: the alpha stays
        assert result.shape[2] == 4
        np.testing.assert_array_equal(result, expected)
    else:
        assert result.shape[2] == 3
        np.testing.assert_array_equal(result, expected[..., :3])
        assert (expected[..., 3] == WHITE[dtype]).all()


# Every layout gives the result of the same pixels packed.
LAYOUTS = {
    "slice": lambda a: a[1::2, ::3],
    "reversed-channels": lambda a: a[..., ::-1],
    "transposed": lambda a: a.transpose(1, 0, 2),
    "reversed-rows": lambda a: a[::-1],
    "fortran-order": np.asfortranarray,
    "read-only": lambda a: np.lib.stride_tricks.as_strided(a, writeable=False),
    "rgb-of-rgba": lambda a: a[..., :3],
}


@pytest.mark.parametrize("layout", LAYOUTS, ids=list(LAYOUTS))
@pytest.mark.parametrize("dtype", DTYPES, ids=lambda d: d.__name__)
def test_any_memory_layout(layout, dtype):
    view = LAYOUTS[layout](make_image(26, 31, 4, dtype, seed=7))
    assert view.flags.c_contiguous == (layout == "read-only")
    result = quobrel.lens_blur(view, 5.5, gain_type="glow", gain=2)
    np.testing.assert_array_equal(result, quobrel.lens_blur(np.ascontiguousarray(view), 5.5, gain_type="glow", gain=2))


def test_unaligned_samples():
    image = make_image(10, 12, 4, np.uint16, seed=9)
    raw = np.zeros(image.nbytes + 1, np.uint8)
    unaligned = np.frombuffer(raw.data, np.uint16, image.size, offset=1).reshape(image.shape)
    unaligned[...] = image
    assert not unaligned.flags.aligned
    np.testing.assert_array_equal(quobrel.lens_blur(unaligned, 3), quobrel.lens_blur(image, 3))


@pytest.mark.parametrize("gain_type", ["exp", "gamma"])
@pytest.mark.parametrize("edge", ["auto", "expand", "none"])
def test_radius_zero_is_the_image(gain_type, edge):
    # Below half a 1/256 pixel the radius rounds to 0 as well.
    for radius in (0, 0.001):
        for dtype in (np.uint8, np.float32):
            image = make_image(8, 9, 4, dtype, seed=4)
            np.testing.assert_array_equal(quobrel.lens_blur(image, radius, gain_type=gain_type, edge=edge), image)


def test_sixteen_bits_map_as_the_tool_maps_files():
    # c = round(v x 32768 / 65535), back as round(c x 65535 / 32768): radius 0 returns the
    # layer, so each value comes back as its code's file value.
    values = np.array([0, 1, 2, 3, 32767, 32768, 32769, 65533, 65534, 65535], np.uint16)
    image = np.stack([values] * 4, axis=1).reshape(1, values.size, 4)
    codes = np.floor(values.astype(np.float64) * 32768 / 65535 + 0.5)
    back = np.floor(codes * 65535 / 32768 + 0.5).astype(np.uint16)
    result = quobrel.lens_blur(image, 0, edge="repeat")
    np.testing.assert_array_equal(result[0, :, 0], back)
    assert list(back[:4]) == [0, 2, 2, 4]


def test_choice_names_ignore_case_and_numbers_take_numpy_scalars():
    image = make_image(11, 13, 4, np.float32, seed=6)
    expected = quobrel.lens_blur(image, 6.0, gain_type="glow", gain=2.0, edge="mirror", shape="regular-hexagon")
    for call in (
        dict(radius=6, gain_type="GLOW", gain=2, edge="Mirror", shape="Regular-Hexagon"),
        dict(radius=np.float32(6.0), gain_type="glow", gain=np.int64(2), edge="mirror", shape="regular-hexagon"),
    ):
        np.testing.assert_array_equal(quobrel.lens_blur(image, **call), expected)


def test_the_defaults_are_the_effects():
    image = make_image(11, 13, 4, np.uint8, seed=8)
    np.testing.assert_array_equal(
        quobrel.lens_blur(image, 12),
        quobrel.lens_blur(image, radius=12, gain_type="exp", gain=2.5, edge="auto", shape="regular-hexagon"))
    assert quobrel.GAIN_TYPES == ("exp", "gamma", "glow-shine-only", "glow")
    assert quobrel.EDGES == ("auto", "expand", "repeat", "mirror", "tile", "none")
    assert quobrel.SHAPES == ("hexagon", "regular-hexagon")
