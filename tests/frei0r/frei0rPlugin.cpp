/*
 * Turns a filter file into a table of function pointers and drives single instances through it.
 * filterAt loads a path on first request and keeps its table for the rest of the program. A
 * FilterInstance holds only a reference to such a table, so the table must outlive it. A failed
 * load or construction throws std::runtime_error.
 */
#include "frei0rPlugin.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <stdexcept>

namespace quobrel::frei0rtest {

namespace {

template <class Function>
void resolve(void* library, const char* name, Function& into) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) throw std::runtime_error(std::string("the filter exports no ") + name);
    into = reinterpret_cast<Function>(symbol);
}

Frei0rApi load(const std::string& path) {
    // RTLD_NOW makes an unresolved symbol fail here, not in the middle of a test; RTLD_LOCAL keeps
    // one filter build's symbols from serving another that exports the same names.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) throw std::runtime_error("cannot load " + path + ": " + dlerror());
    Frei0rApi api{};
    resolve(library, "f0r_init", api.init);
    resolve(library, "f0r_deinit", api.deinit);
    resolve(library, "f0r_get_plugin_info", api.getPluginInfo);
    resolve(library, "f0r_get_param_info", api.getParamInfo);
    resolve(library, "f0r_construct", api.construct);
    resolve(library, "f0r_destruct", api.destruct);
    resolve(library, "f0r_set_param_value", api.setParamValue);
    resolve(library, "f0r_get_param_value", api.getParamValue);
    resolve(library, "f0r_update", api.update);
    resolve(library, "f0r_update2", api.update2);
    if (api.init() == 0) throw std::runtime_error(path + ": f0r_init failed");
    return api;  // never unloaded: instances of it live until the program ends
}

}  // namespace

const char* shippedFilterPath() { return QUOBREL_FREI0R_FILTER; }
const char* baselineFilterPath() { return QUOBREL_FREI0R_NO_AVX2_FMA_FILTER; }

// The lock is held through load, so two threads asking for one path cannot both run f0r_init. Map
// nodes never move, so references handed out earlier survive later insertions. A load that throws
// inserts nothing, and the next call tries again.
const Frei0rApi& filterAt(const std::string& path) {
    static std::mutex lock;
    static std::map<std::string, Frei0rApi> loaded;
    std::lock_guard<std::mutex> guard(lock);
    auto found = loaded.find(path);
    if (found == loaded.end()) found = loaded.emplace(path, load(path)).first;
    return found->second;
}

FilterInstance::FilterInstance(const Frei0rApi& api, unsigned width, unsigned height)
    : api_(api), instance_(api.construct(width, height)) {
    // Throwing here skips the destructor, so f0r_destruct never receives this null.
    if (instance_ == nullptr) {
        throw std::runtime_error("f0r_construct refused " + std::to_string(width) + " x " + std::to_string(height));
    }
}

FilterInstance::~FilterInstance() { api_.destruct(instance_); }

void FilterInstance::setNumber(int index, double value) { api_.setParamValue(instance_, &value, index); }

void FilterInstance::setString(int index, const std::string& value) {
    std::string copy = value;  // the filter must copy it; this one dies after the call
    f0r_param_string text = copy.data();
    api_.setParamValue(instance_, &text, index);
}

double FilterInstance::number(int index) const {
    // Outside frei0r's 0 to 1 range, so a value the filter never wrote shows up.
    double value = -1;
    api_.getParamValue(instance_, &value, index);
    return value;
}

std::string FilterInstance::string(int index) const {
    f0r_param_string text = nullptr;
    api_.getParamValue(instance_, &text, index);
    return text ? text : "(null)";
}

void FilterInstance::update(const std::uint32_t* in, std::uint32_t* out, double time) {
    api_.update(instance_, time, in, out);
}

}  // namespace quobrel::frei0rtest
