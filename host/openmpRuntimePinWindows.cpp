// The OpenMP run time stays loaded for the rest of the process once the module has
// brought it in; the Windows form of openmpRuntimePinPosix.cpp, whose comment tells why:
// the run time's parked worker threads outlive every render, and an unload would pull
// their code from under them.
//
// The Windows module links the run time in (it imports only system DLLs), so the module
// holding omp_get_max_threads is the module itself, and pinning it keeps it loaded until
// the process ends: FreeLibrary from the host then unloads nothing, and a later
// LoadLibrary finds the same module, whose global setup runs again on the same statics.
// The flag is the loader's own; the reference it takes is never released.
#include <windows.h>

#include <omp.h>

namespace {

[[gnu::constructor]] void keepOpenmpRuntimeLoaded() {
    HMODULE runtime = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&omp_get_max_threads), &runtime);
}

}  // namespace
