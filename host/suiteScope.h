#pragma once
// Borrows one host suite for the length of a command: acquired by name and version on
// construction, released on destruction.

#include "hostError.h"
#include "hostSdk.h"

namespace quobrel::host {

// The error code of a suite that cannot be acquired.
inline constexpr PF_Err suiteUnavailable = 13;

template <class Suite>
class SuiteScope {
public:
    // On failure (an error, or no suite) shows "Not able to acquire AEFX Suite." when
    // out_data is given, and ends the command with code 13.
    SuiteScope(const PF_InData* in_data, const char* name, A_long version, PF_OutData* out_data = nullptr)
        : basic_(in_data->pica_basicP), name_(name), version_(version) {
        const void* suite = nullptr;
        const SPErr err = basic_ ? basic_->AcquireSuite(name, version, &suite) : suiteUnavailable;
        if (err == 0 && suite != nullptr) {
            suite_ = static_cast<const Suite*>(suite);
            return;
        }
        if (err == 0) basic_->ReleaseSuite(name, version);  // acquired, yet nothing to call
        if (out_data != nullptr) {
            out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
            in_data->utils->ansi.sprintf(out_data->return_msg, "%s", "Not able to acquire AEFX Suite.");
        }
        throw HostError{suiteUnavailable, {}};
    }
    ~SuiteScope() {
        if (suite_ != nullptr) basic_->ReleaseSuite(name_, version_);
    }
    SuiteScope(const SuiteScope&) = delete;
    SuiteScope& operator=(const SuiteScope&) = delete;

    const Suite* operator->() const { return suite_; }
    const Suite& operator*() const { return *suite_; }

private:
    const SPBasicSuite* basic_;
    const char* name_;
    A_long version_;
    const Suite* suite_ = nullptr;
};

// The suites and the versions the effect asks for.
inline constexpr A_long pixelFormatSuiteVersion = 1;
inline constexpr A_long appSuiteVersion = 1;
inline constexpr A_long handleSuiteVersion = 2;
inline constexpr A_long worldSuiteVersion = 2;

}  // namespace quobrel::host
