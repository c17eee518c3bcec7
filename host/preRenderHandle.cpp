// The pre-render handle's disposal, which the host calls with the handle alone.
#include "preRenderHandle.h"

#include <atomic>

#include "suiteScope.h"

namespace quobrel::host {

namespace {

// The host's basic suite, kept by the last smart pre-render for the disposal of its
// handle.
std::atomic<const SPBasicSuite*> basicSuiteForDisposal{nullptr};

}  // namespace

void keepBasicSuiteForDisposal(const SPBasicSuite* basic) { basicSuiteForDisposal.store(basic); }

void disposePreRenderData(void* pre_render_data) noexcept {
    const SPBasicSuite* basic = basicSuiteForDisposal.load();
    if (basic == nullptr || pre_render_data == nullptr) return;
    const void* suite = nullptr;
    if (basic->AcquireSuite(kPFHandleSuite, handleSuiteVersion, &suite) != 0) return;
    if (suite != nullptr) static_cast<const PF_HandleSuite1*>(suite)->host_dispose_handle(static_cast<PF_Handle>(pre_render_data));
    basic->ReleaseSuite(kPFHandleSuite, handleSuiteVersion);
}

}  // namespace quobrel::host
