// The libFuzzer entry points, shared by the fuzz target and the corpus replay: a case
// that breaks a rule is reported with its decoded description and ends the process, so
// that libFuzzer keeps the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzzCase.h"
#include "fuzzRun.h"

#if defined(__clang__)
// clang 14's LeakSanitizer misreads the dynamic TLS of libomp's worker threads on this
// glibc and crashes in its leak check; not following __tls_get_addr leaves that TLS out
// of the scan. ASAN_OPTIONS adds to this.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quobrel::fuzz::loadFuzzModules();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const quobrel::fuzz::FuzzCase c = quobrel::fuzz::decodeFuzzCase(data, size);
    const std::string failure = quobrel::fuzz::runFuzzCase(c);
    if (!failure.empty()) {
        std::fprintf(stderr, "fuzz: %s\n  case: %s\n", failure.c_str(), c.describe().c_str());
        std::abort();
    }
    return 0;
}
