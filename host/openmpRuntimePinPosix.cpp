// The OpenMP run time stays loaded for the rest of the process once the module or the
// frei0r filter has brought it in. Built into each of them directly (never through an
// archive, from which the linker would leave this unit out, as nothing calls it).
//
// A host that uses no OpenMP itself holds the run time only through the plug-in, so the
// plug-in's unload (dlclose, when the host quits, purges or drops a filter) would unload
// the run time as well. Its worker threads outlive the parallel regions, though: they
// park inside the run time's code, spinning and then sleeping until the next region, and
// the team of a render thread that has ended may still be on its way out. GCC's libgomp
// stops none of them when it is unloaded, so the unload pulls their code from under them
// and the host dies of SIGSEGV. Keeping the run time resident is the cure, the one LLVM's
// libomp has built in (it is linked with -z nodelete): the plug-in itself still unloads,
// its static buffers with it, and a later load finds the same run time and the same
// parked threads.
//
// Which file the run time is (libgomp.so.1 here, libomp.so.5 in the fuzz build, where
// this changes nothing) is the linker's choice, so the loader is asked, through one of
// the run time's own functions. RTLD_NOLOAD loads nothing new and RTLD_NODELETE marks
// the object already loaded as never to be unloaded; the handle is never closed.
#include <dlfcn.h>
#include <omp.h>

namespace {

[[gnu::constructor]] void keepOpenmpRuntimeLoaded() {
    Dl_info runtime{};
    if (dladdr(reinterpret_cast<void*>(&omp_get_max_threads), &runtime) == 0 || runtime.dli_fname == nullptr) return;
    dlopen(runtime.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace
