#pragma once
// Debian's frei0r.h declares the plug-in functions without C linkage for C++; the hosts
// look them up by their C names. The filter is built with hidden visibility, so the
// declarations carry the default one: these functions are what it exports.

#pragma GCC visibility push(default)
extern "C" {
#include <frei0r.h>
}
#pragma GCC visibility pop
