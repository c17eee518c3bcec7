#pragma once
// Our declarations of the host suites the effect borrows: the basic suite through which
// every other suite is acquired by name and version, the handle, world, pixel format
// (Premiere Pro) and application suites, and the pixel format codes. SDK names, our
// layout (see effectRecords.h).

#include "effectRecords.h"

typedef A_long SPErr;

// Acquires and releases the other suites by name and version.
struct SPBasicSuite {
    SPErr (*AcquireSuite)(const char* name, A_long version, const void** suite);
    SPErr (*ReleaseSuite)(const char* name, A_long version);
};

#define kPFHandleSuite "PF Handle Suite"
#define kPFWorldSuite "PF World Suite"
#define kPFPixelFormatSuite "PF Pixel Format Suite"
#define kPFAppSuite "PF AE App Suite"

typedef struct PF_HandleSuite1 {
    PF_Handle (*host_new_handle)(A_u_longlong size);
    void* (*host_lock_handle)(PF_Handle pf_handle);
    void (*host_unlock_handle)(PF_Handle pf_handle);
    void (*host_dispose_handle)(PF_Handle pf_handle);
    A_u_longlong (*host_get_handle_size)(PF_Handle pf_handle);
} PF_HandleSuite1;

// After Effects' world formats; the codes read, byte by byte from the lowest, as the
// comment says.
enum {
    PF_PixelFormat_ARGB32 = 'a' | 'e' << 8 | '0' << 16 | '8' << 24,   // a e 0 8
    PF_PixelFormat_ARGB64 = 'a' | 'e' << 8 | '1' << 16 | '6' << 24,   // a e 1 6
    PF_PixelFormat_ARGB128 = 'a' | 'e' << 8 | '3' << 16 | '2' << 24,  // a e 3 2
    PF_PixelFormat_INVALID = 'b' | 'a' << 8 | 'd' << 16 | 'f' << 24,  // b a d f
};

typedef struct PF_WorldSuite2 {
    PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* worldP, PF_PixelFormat* pixel_formatP);
} PF_WorldSuite2;

// Premiere Pro's pixel formats; same byte convention.
typedef A_u_long PrPixelFormat;
enum : A_u_long {
    PrPixelFormat_BGRA_4444_8u = 'b' | 'g' << 8 | 'r' << 16 | static_cast<A_u_long>('a') << 24,   // b g r a
    PrPixelFormat_BGRA_4444_16u = 'B' | 'g' << 8 | 'r' << 16 | static_cast<A_u_long>('a') << 24,  // B g r a
    PrPixelFormat_BGRA_4444_32f = 'B' | 'G' << 8 | 'r' << 16 | static_cast<A_u_long>('a') << 24,  // B G r a
};

typedef struct PF_PixelFormatSuite1 {
    PF_Err (*AddSupportedPixelFormat)(PF_ProgPtr effect_ref, PrPixelFormat pixelFormat);
    PF_Err (*ClearSupportedPixelFormats)(PF_ProgPtr effect_ref);
    PF_Err (*GetPixelFormat)(PF_EffectWorld* inWorld, PrPixelFormat* pixelFormat);
} PF_PixelFormatSuite1;

// The application suite; the language query is its third function.
typedef struct PFAppSuite1 {
    void (*reserved1)();
    void (*reserved2)();
    PF_Err (*PF_AppGetLanguage)(A_char* lang_tag);  // writes a NUL-terminated tag such as "ja_JP"
} PFAppSuite1;
