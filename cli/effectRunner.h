#pragma once
// The effect module loaded into the emulated host, as every command uses it: loading
// (with the module's global-setup line about its CPU path caught and read), and
// rendering RGBA images of host codes with the module's errors turned into messages.

#include <memory>
#include <opencv2/core.hpp>
#include <set>
#include <string>

#include "emulator.h"

namespace quobrel::cli {

class EffectRunner {
public:
    // WorkError, starting "--plugin", when the module is missing or is not the effect.
    explicit EffectRunner(const std::string& modulePath);

    // "AVX2+FMA" or "baseline", as the module's global setup said; "unknown" if it said
    // neither.
    const std::string& cpuPath() const { return cpuPath_; }
    emulator::Emulator& emulator() { return *emulator_; }

    // The effect applied to an RGBA image of host codes; the result in RGBA, as large as
    // the effect renders it. WorkError with the module's code and message when it fails.
    cv::Mat render(const cv::Mat& rgba, const emulator::RenderRequest& request);

    // The same for an image already in the host's channel order
    // (emulator::channelOrder(request.host)), with the result in that order: the caller
    // converts, perhaps on other threads while the effect renders another frame.
    cv::Mat renderInHostOrder(const cv::Mat& image, const emulator::RenderRequest& request);

private:
    void prepareHost(const emulator::RenderRequest& request);

    std::unique_ptr<emulator::Emulator> emulator_;
    std::string cpuPath_ = "unknown";
    std::set<emulator::Host> prepared_;
};

// "error 516 (PF_Err_BAD_CALLBACK_PARAM)".
std::string moduleErrorName(PF_Err error);

}  // namespace quobrel::cli
