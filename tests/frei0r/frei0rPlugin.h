#pragma once
// The frei0r filter loaded as a frei0r host loads it: dlopen by path, the API's functions
// looked up by name, f0r_init once. Instances are owned and destroyed in scope.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>
}

namespace quobrel::frei0rtest {

struct Frei0rApi {
    int (*init)();
    void (*deinit)();
    void (*getPluginInfo)(f0r_plugin_info_t*);
    void (*getParamInfo)(f0r_param_info_t*, int);
    f0r_instance_t (*construct)(unsigned, unsigned);
    void (*destruct)(f0r_instance_t);
    void (*setParamValue)(f0r_instance_t, f0r_param_t, int);
    void (*getParamValue)(f0r_instance_t, f0r_param_t, int);
    void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*);
    void (*update2)(f0r_instance_t, double, const uint32_t*, const uint32_t*, const uint32_t*, uint32_t*);
};

// The filter files the build made: the shipped one, and the test-only one that reads the
// processor as having no AVX2 and FMA.
const char* shippedFilterPath();
const char* baselineFilterPath();

// The filter at `path`, loaded once for the test program (hosts load a plug-in once).
const Frei0rApi& filterAt(const std::string& path);

class FilterInstance {
public:
    FilterInstance(const Frei0rApi& api, unsigned width, unsigned height);
    ~FilterInstance();
    FilterInstance(const FilterInstance&) = delete;
    FilterInstance& operator=(const FilterInstance&) = delete;

    f0r_instance_t get() const { return instance_; }
    void setNumber(int index, double value);
    void setString(int index, const std::string& value);
    double number(int index) const;
    std::string string(int index) const;
    // One frame through f0r_update.
    void update(const std::uint32_t* in, std::uint32_t* out, double time = 0);

private:
    const Frei0rApi& api_;
    f0r_instance_t instance_;
};

}  // namespace quobrel::frei0rtest
