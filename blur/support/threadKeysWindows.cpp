// Thread-specific keys are never deleted in the Windows build: programs and the module
// link with -Wl,--wrap=pthread_key_delete (blur/CMakeLists.txt), and every call lands
// here, doing nothing.
//
// Only static destructors delete keys: libgomp's when the process exits (or the module
// would unload, which it never does: host/openmpRuntimePinWindows.cpp), libstdc++'s for
// thread_local cleanup. winpthreads' pthread_key_delete takes the key lock and then the
// lock of its list of threads, while a thread that is ending takes them the other way
// round: the OpenMP run time's idle workers end when the thread that led them ends, so
// at exit the main thread, in libgomp's destructor, and a worker on its way out each
// held the lock the other waited for. Test programs hung in exit() after passing, about
// one run in two with a dozen running at once (tests/windows, 50 runs in a row). A key
// left undeleted costs nothing: the process's end takes them all.
extern "C" int __wrap_pthread_key_delete(unsigned /*key*/) { return 0; }
