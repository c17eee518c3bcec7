/*
 * Turns the emulator's UTF-8 paths into full UTF-16 ones before the Windows loader sees them, and
 * loader error codes into readable text. Loading and looking up a loaded module resolve the path
 * the same way, so both ask for the same file.
 */
#include "moduleLibrary.h"

#include <windows.h>

#include <string>

#include "moduleError.h"

namespace quobrel::emulator {

namespace {

// Paths are UTF-8 throughout the emulator; the loader takes UTF-16.
std::wstring wide(const std::string& utf8) {
    // MultiByteToWideChar fails on a length of zero, so an empty path would otherwise be reported
    // as bad UTF-8.
    if (utf8.empty()) return {};
    // The first call only measures. Given an explicit length, it counts no terminator, so the
    // string is exactly n units long; malformed bytes make it return 0.
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
    if (n <= 0) throw ModuleError(utf8 + ": not a UTF-8 path");
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string systemMessage(DWORD code) {
    char* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer, hence the LocalFree once it is copied. An unknown code leaves just the number.
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = n > 0 && text != nullptr ? std::string(text, n) : std::string();
    LocalFree(text);
    // System messages end in a line break, which would split the text from the error number.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message + " (error " + std::to_string(code) + ")";
}

// The loader searches beside a module only when given its full path.
std::wstring fullPath(const std::string& path) {
    const std::wstring given = wide(path);
    // This length counts the terminator, the second call's does not: C:\m.aex gives n = 9, then
    // written = 8. A result of n or more means the buffer was too small, and the path is then used
    // as given.
    const DWORD n = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (n == 0) return given;
    std::wstring full(n, L'\0');
    const DWORD written = GetFullPathNameW(given.c_str(), n, full.data(), nullptr);
    full.resize(written < n ? written : 0);
    return full.empty() ? given : full;
}

}  // namespace

void* loadModuleLibrary(const std::string& path) {
    // Its dependencies searched beside it and in the system's folders only, as the hosts
    // load their plug-ins.
    HMODULE library = LoadLibraryExW(fullPath(path).c_str(), nullptr,
                                     LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (library == nullptr) throw ModuleError(path + ": cannot be loaded: " + systemMessage(GetLastError()));
    return reinterpret_cast<void*>(library);
}

void* moduleLibrarySymbol(void* library, const std::string& name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name.c_str()));
}

void unloadModuleLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

void* loadedModuleLibrary(const std::string& path) {
    HMODULE library = nullptr;
    // The flag leaves the reference count alone, so there is nothing to release here.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, fullPath(path).c_str(), &library)) return nullptr;
    return reinterpret_cast<void*>(library);
}

bool processDefinesSymbol(const std::string& name) {
    return GetProcAddress(GetModuleHandleW(nullptr), name.c_str()) != nullptr;
}

}  // namespace quobrel::emulator
