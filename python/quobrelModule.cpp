// The Python module quobrel: lens_blur on NumPy arrays. Here only what is Python's: the
// arguments' types, the array's layout and the interpreter's lock; the checks of the
// values and the render are lensBlurCall's.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "effectChoices.h"
#include "lensBlurCall.h"

namespace py = pybind11;

namespace {

using quobrel::python::CallParameters;
using quobrel::python::ImageView;
using quobrel::python::LensBlurCall;
using quobrel::python::SampleType;

// Gives the bare class name without its module, so a numpy.float64 reads as float64 and a list as
// list.
std::string typeName(py::handle value) { return py::str(py::type::handle_of(value).attr("__name__")); }

// Converts through Python's own float protocol, so whatever PyFloat_AsDouble accepts is taken. No
// range is applied here: a negative number, a NaN or an infinity is returned unchanged and left to
// the LensBlurCall constructor.
double numberArgument(const char* name, py::handle value) {
    // Any real number: int, float, NumPy scalars. A bool is a mistaken argument, not 0 or 1.
    PyObject* v = value.ptr();
    // bool is a subclass of int and would pass PyNumber_Check, so it has to be ruled out by name;
    // complex is ruled out here too, so that it gets this message and not a conversion error.
    if (PyBool_Check(v) || PyComplex_Check(v) || !PyNumber_Check(v)) {
        throw py::type_error(std::string(name) + ": expected a number, got " + typeName(value));
    }
    const double number = PyFloat_AsDouble(v);
    // -1.0 is both PyFloat_AsDouble's error mark and a valid result: a radius of -1 arrives here
    // with no exception pending and is returned. An int too large for a double has one pending,
    // which goes on to the caller as it is.
    if (number == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return number;
}

// Checks only that the value is a str. The text is passed on in the caller's spelling and case;
// whether it names a choice is not decided here.
std::string nameArgument(const char* name, py::handle value) {
    if (!py::isinstance<py::str>(value)) throw py::type_error(std::string(name) + ": expected a str, got " + typeName(value));
    return value.cast<std::string>();
}

// Compares whole dtypes, byte order included: on a little-endian machine a big-endian uint16 array
// is not equal to dtype::of<uint16_t>, and so is refused instead of being read with its bytes
// swapped.
template <class T>
bool holds(const py::array& a) {
    return a.dtype().equal(py::dtype::of<T>());
}

// Nothing is converted: a float64 image, NumPy's default for floats, ends in the ValueError, which
// quotes its dtype.
SampleType sampleType(const py::array& a) {
    if (holds<std::uint8_t>(a)) return SampleType::UInt8;
    if (holds<std::uint16_t>(a)) return SampleType::UInt16;
    if (holds<float>(a)) return SampleType::Float32;
    throw py::value_error("image: dtype " + std::string(py::str(a.dtype())) +
                          " is not one of uint8, uint16, float32 (in the machine's byte order)");
}

// Allocates a new C-ordered array with no gaps between samples, the packed layout that render()
// writes. Its contents are not initialised, so it must not reach the caller before render() has
// filled it.
template <class T>
py::array resultArray(const LensBlurCall& call) {
    return py::array_t<T>({call.resultHeight(), call.resultWidth(), call.resultChannels()});
}

// Checks go from the cheapest to the dearest: argument types in signature order, then the array's
// dimensions and dtype, then the values and memory in LensBlurCall. A call with several mistakes
// reports the first of them.
py::array lensBlur(py::handle image, py::handle radius, py::handle gainType, py::handle gain, py::handle edge,
                   py::handle shape) {
    if (!py::isinstance<py::array>(image)) {
        throw py::type_error("image: expected a numpy.ndarray, got " + typeName(image));
    }
    // Takes a new reference to the same array, without a copy or a conversion. It does not check
    // the type itself, which is why the isinstance test has to come first.
    const auto array = py::reinterpret_borrow<py::array>(image);
    CallParameters parameters;
    parameters.radius = numberArgument("radius", radius);
    parameters.gainType = nameArgument("gain_type", gainType);
    parameters.gain = numberArgument("gain", gain);
    parameters.edge = nameArgument("edge", edge);
    parameters.shape = nameArgument("shape", shape);
    // Must come before shape(2) and strides(2) are read: a 480 x 640 grey image has no third axis
    // and is refused here with its shape in the message.
    if (array.ndim() != 3) {
        throw py::value_error("image: shape " + std::string(py::str(image.attr("shape"))) +
                              " is not height x width x channels; give an H x W x 3 (RGB) or H x W x 4 (RGBA) array");
    }
    ImageView view;
    view.type = sampleType(array);
    view.data = static_cast<const std::uint8_t*>(array.data());
    view.height = array.shape(0);
    view.width = array.shape(1);
    view.channels = array.shape(2);
    // Strides are in bytes and come from the array, never from the width: a packed float32 image
    // 1920 wide with 4 channels has 7680 * 4 = 30720, 16 and 4. Taking every second column makes
    // the middle one 32, and a reversed axis makes its stride negative, with data() at the view's
    // first element.
    for (int i = 0; i < 3; ++i) view.strides[i] = array.strides(i);

    // The pixels are copied while the interpreter's lock is held, so no other thread can
    // change them halfway; the result array is this call's alone until it returns.
    const LensBlurCall call(view, parameters);
    // The extent comes from the call, not from the view, since an expanding render is larger than
    // the image. The dtype must follow view.type, because render() writes samples of that type
    // through an untyped byte pointer.
    py::array result = view.type == SampleType::UInt8    ? resultArray<std::uint8_t>(call)
                       : view.type == SampleType::UInt16 ? resultArray<std::uint16_t>(call)
                                                         : resultArray<float>(call);
    // Fetched while the lock is still held, because it reads the array object; the block below
    // uses only this pointer and the call.
    auto* out = static_cast<std::uint8_t*>(result.mutable_data());
    {
        // The destructor takes the lock back at the end of the block, also when render() throws,
        // so the exception's translation and the return of the array run with it held.
        py::gil_scoped_release released;
        call.render(out);
    }
    return result;
}

// Quotes each name and puts a comma before all but the first: exp and gamma become "exp", "gamma".
// An empty list gives an empty string.
std::string joined(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "\"" : ", \"") + n + "\"";
    return s;
}

// A tuple, so that Python code cannot alter the published choices in place. Its slots start out
// empty and the loop fills each one.
py::tuple names(const std::vector<std::string>& choices) {
    py::tuple t(choices.size());
    for (std::size_t i = 0; i < choices.size(); ++i) t[i] = py::str(choices[i]);
    return t;
}

// The choice lists are spliced in from the vectors that also fill GAIN_TYPES, EDGES and SHAPES,
// but the defaults in the signature line are typed by hand and must be kept equal to those in
// m.def. By the text's formulas, radius 10 with "regular-hexagon" gives r = ceil(8.66) = 9: 19
// columns more, and ceil(10 / 0.866) = 12 rows above and below.
std::string lensBlurDoc() {
    return R"(lens_blur(image, radius, gain_type="exp", gain=2.5, edge="auto", shape="regular-hexagon")

The Quobrel hexagonal lens blur of an image, as After Effects' smart render renders a
layer of it at full resolution: the same parameter rules and the same pixels as
`quobrel render` of a file holding the image, with options --radius, --gain-type, --gain,
--edge and --shape of the same values.

image      an H x W x 4 (RGBA, straight alpha) or H x W x 3 (RGB, opaque) numpy.ndarray of
           uint8, uint16 or float32, in any memory layout (slices and transposed views
           are copied first). Each side 1 to 1048576 pixels.
           uint8 are the 8-bit codes 0 to 255, float32 the values as they are (1.0 is
           white; brighter values are kept). In float32 a not-a-number is read as 0,
           an infinity or a colour beyond +/-5.5e34 (e^80) as that bound, and an alpha
           outside 0 to 1 as 0 or 1, so the result is always finite.
           uint16 are file values 0 to 65535, mapped as `quobrel render` maps a 16-bit
           file: to the hosts' 16-bit codes 0 to 32768 as c = round(v * 32768 / 65535),
           and the result back as v = round(c * 65535 / 32768), where results above
           white (the Exp and Gamma curves do not clamp there) become 65535.
radius     0 to 10000 pixels; held, as the effect holds it, to 1/65536 and blurred in
           1/256-pixel steps. 0 returns the image itself with Exp and Gamma.
gain_type  )" + joined(quobrel::cli::gainTypeChoices) + R"(
gain       0 to 50: how strongly the curve favours bright values.
edge       )" + joined(quobrel::cli::edgeChoices) + R"(
           "auto" repeats the border of an opaque image and expands one with
           transparency. Opaque is a 3-channel image, or every alpha at white: 255,
           65535, 1.0 or more.
shape      )" + joined(quobrel::cli::shapeChoices) + R"(
Choice names compare without regard to case.

Returns a new array of the image's dtype. Its size is the image's, or, when the render
expands (edge "expand", or "auto" on an image with transparency), the image grown by the
blur's reach: with r the radius rounded up to whole pixels (for "regular-hexagon" the
radius times sqrt(3)/2 first), 2r + 1 columns wider (the image starts r + 1 columns in)
and, for "hexagon", 2r rows taller; for "regular-hexagon" ceil((r + 1) / (sqrt(3)/2))
rows above and as many below. A 3-channel image gives 3 channels where the result is
opaque (edge "auto", "repeat", "mirror", "tile") and 4 where its border is transparent
("expand", "none").

The interpreter's lock is released while the blur runs, so renders from several threads
run at once. TypeError for an argument of the wrong type, ValueError naming the argument,
its value and what is allowed for a wrong value, shape or dtype. MemoryError, before the
image is copied, when the render needs more memory than the machine has available.)";
}

}  // namespace

PYBIND11_MODULE(quobrel, m) {
    m.doc() = "Quobrel's hexagonal lens blur (bokeh) for NumPy images: lens_blur.";
    // The docstring's first line is the signature as callers write it; pybind11's would
    // show the arguments as the handles they arrive in.
    py::options options;
    // Holds for functions defined while `options` lives, so it must stand before m.def and in the
    // same scope.
    options.disable_function_signatures();
    quobrel::python::chooseProcessorPath();
    // NotEnoughMemory is a std::runtime_error, which pybind11 would otherwise raise as
    // RuntimeError. Exceptions not caught here leave the lambda and go on to the other
    // translators, where std::invalid_argument becomes ValueError.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const quobrel::python::NotEnoughMemory& e) {
            PyErr_SetString(PyExc_MemoryError, e.what());
        }
    });
    // Built here, not at static initialisation: the choice names are another file's globals.
    static const std::string doc = lensBlurDoc();
    // These names are the keywords callers write, and lensBlur repeats them in its messages. The
    // defaults become Python objects once, at import, and pass through the same checks as a
    // caller's values; CallParameters' own defaults are overwritten on each call.
    m.def("lens_blur", &lensBlur, doc.c_str(), py::arg("image"), py::arg("radius"), py::arg("gain_type") = "exp",
          py::arg("gain") = 2.5, py::arg("edge") = "auto", py::arg("shape") = "regular-hexagon");
    m.attr("GAIN_TYPES") = names(quobrel::cli::gainTypeChoices);
    m.attr("EDGES") = names(quobrel::cli::edgeChoices);
    m.attr("SHAPES") = names(quobrel::cli::shapeChoices);
    m.attr("__version__") = QUOBREL_VERSION;
}
