#pragma once
// The one header through which host/ and the emulator see the host's effect interface.
// A Windows build puts, in place of this folder, a hostSdk.h that includes the vendor's
// headers (effect, callbacks, suites, Premiere Pro support); host/ uses only SDK names
// and so builds unchanged against them.

#include "effectRecords.h"
#include "effectSuites.h"

// Marks the module's single export.
#if defined(_WIN32)
#define DllExport __declspec(dllexport)
#else
#define DllExport __attribute__((visibility("default")))
#endif
