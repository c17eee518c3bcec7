// quobrel demo: a built-in night scene through the effect, as a labelled contact sheet
// of the original, each gain type and each shape, and Exp once more in linear light.
#include <cstdio>
#include <memory>

#include "contactSheet.h"
#include "demoScene.h"
#include "effectOptions.h"
#include "effectRunner.h"
#include "hostOptions.h"
#include "imageFiles.h"
#include "linearLight.h"
#include "pixelCodes.h"
#include "subcommands.h"
#include "toolErrors.h"
#include "workingSpace.h"

namespace quobrel::cli {

namespace {

const cv::Size tileSize{400, 225};
constexpr double demoRadius = 12;
constexpr int columns = 4;

struct DemoOptions {
    std::string output = "quobrel-demo.png";
    HostOptions host;
};

int runDemo(const DemoOptions& o) {
    const HostChoice host = hostChoice(o.host);
    checkWritable(o.output, 8, "OUTPUT");
    EffectRunner runner(host.plugin);
    const cv::Mat scene = nightScene(tileSize);

    struct Variant {
        int gainType, shape;
    };
    const Variant variants[] = {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {1, 1}};
    std::vector<SheetTile> tiles{{toHostCodes(scene, 8), "Original"}};
    for (const Variant& v : variants) {
        emulator::RenderRequest request;
        request.params.radius = demoRadius;
        request.params.gainType = v.gainType;
        request.params.shape = v.shape;
        // A float render, as a compositor would set up a scene with lights brighter than white.
        const cv::Mat result = runner.render(scene, request);
        tiles.push_back({toHostCodes(result, 8), gainTypeName(v.gainType) + ", " + shapeName(v.shape)});
    }
    // The first render again in linear light: the scene's values taken as sRGB, decoded,
    // rendered and encoded back, as `render --working-space linear` does.
    cv::Mat linear = scene.clone();
    colour::convertColours(linear.ptr<float>(), linear.total(), colour::srgbSpace, colour::linearSpace);
    emulator::RenderRequest linearRequest;
    linearRequest.params.radius = demoRadius;
    linearRequest.params.gainType = variants[0].gainType;
    linearRequest.params.shape = variants[0].shape;
    tiles.push_back({fileFromLinear(runner.render(linear, linearRequest), 8),
                     gainTypeName(variants[0].gainType) + ", " + shapeName(variants[0].shape) + ", linear light"});
    char title[160];
    std::snprintf(title, sizeof title, "Quobrel: the original and the effect at Radius %g, Gain 2.5, float, %s path",
                  demoRadius, runner.cpuPath().c_str());
    const cv::Mat sheet = contactSheet(tiles, columns, title);
    writeImage(o.output, sheet, "OUTPUT");
    std::printf("wrote %s: %d x %d, the original and %zu renders\n", o.output.c_str(), sheet.cols, sheet.rows,
                tiles.size() - 1);
    return exitSuccess;
}

}  // namespace

Command addDemoCommand(CLI::App& program) {
    auto o = std::make_shared<DemoOptions>();
    CLI::App* c = program.add_subcommand("demo", "render a built-in night scene through the effect into a contact sheet");
    c->add_option("OUTPUT", o->output, "image file to write (default quobrel-demo.png)")->type_name("FILE");
    addHostOptions(*c, o->host, 0);
    c->footer("Example:\n  quobrel demo docs/demo.png\n");
    return {c, "quobrel demo [OUTPUT] [--plugin PATH]", [o] { return runDemo(*o); }};
}

}  // namespace quobrel::cli
