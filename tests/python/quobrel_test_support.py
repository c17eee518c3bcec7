"""What the tests of the Python module share: seeded images of every kind a straight-alpha
image holds, image files written and read through OpenImageIO (the library the tool reads
and writes them with) with alpha left unassociated, and `quobrel render` run on them."""

import os
import subprocess

import numpy as np
import OpenImageIO as oiio

TOOL = os.environ["QUOBREL_TOOL"]

WHITE = {np.uint8: 255, np.uint16: 65535, np.float32: 1.0}
FILE_TYPES = {np.uint8: oiio.UINT8, np.uint16: oiio.UINT16, np.float32: oiio.FLOAT}


def make_image(height, width, channels, dtype, seed, opaque=False):
    """A dim texture with a few bright points; with 4 channels and not `opaque`, pixels
    that are opaque, fully transparent with a colour, and partly transparent. Floats lie in
    0 to 1 but for the bright points, which reach 6."""
    rng = np.random.default_rng(seed)
    white = WHITE[dtype]
    if dtype == np.float32:
        image = rng.uniform(0.0, 0.35, (height, width, channels)).astype(np.float32)
    else:
        image = rng.integers(0, int(white * 0.35), (height, width, channels), endpoint=True).astype(dtype)
    for _ in range(max(1, height * width // 60)):
        y, x = rng.integers(0, height), rng.integers(0, width)
        image[y, x, :3] = 6.0 if dtype == np.float32 else white
    if channels == 4:
        if opaque:
            image[..., 3] = white
        else:
            alpha = rng.choice([0.0, 1.0, 0.5, 0.9], (height, width), p=[0.2, 0.5, 0.15, 0.15])
            image[..., 3] = (alpha * white).astype(dtype) if dtype != np.float32 else alpha.astype(np.float32)
    return image


def write_image(path, pixels):
    height, width, channels = pixels.shape
    layout = oiio.ImageSpec(width, height, channels, FILE_TYPES[pixels.dtype.type])
    layout.attribute("oiio:UnassociatedAlpha", 1)
    out = oiio.ImageOutput.create(str(path))
    assert out is not None, oiio.geterror()
    assert out.open(str(path), layout), out.geterror()
    assert out.write_image(np.ascontiguousarray(pixels)), out.geterror()
    out.close()


def read_image(path):
    """The stored pixels, all channels, in the file's own type."""
    config = oiio.ImageSpec()
    config.attribute("oiio:UnassociatedAlpha", 1)
    image = oiio.ImageInput.open(str(path), config)
    assert image is not None, oiio.geterror()
    pixels = image.read_image(image.spec().format)
    image.close()
    return pixels


def tool_options(radius, gain_type="exp", gain=2.5, edge="auto", shape="regular-hexagon"):
    """The tool's options for the same parameters: numbers in their shortest round-trip
    form, so that the tool parses the very same doubles."""
    return ["--radius", repr(float(radius)), "--gain-type", gain_type, "--gain", repr(float(gain)),
            "--edge", edge, "--shape", shape]


def tool_render(directory, pixels, extension, **params):
    """`quobrel render` of a file holding `pixels`: the file it writes, read back."""
    source, result = directory / ("in" + extension), directory / ("out" + extension)
    write_image(source, pixels)
    run = subprocess.run([TOOL, "render", str(source), str(result)] + tool_options(**params),
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return read_image(result)
