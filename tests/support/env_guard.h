// Sets or clears an environment variable for a scope, then puts it back.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace veltharion::test {

class EnvGuard {
  public:
    EnvGuard(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }

    ~EnvGuard() {
        if (old_) {
            setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }

#ifdef _WIN32
    // The C library's own: an empty value removes the variable.
    static void setenv(const char* name, const char* value, int) {
        ::_putenv_s(name, value);
    }
    static void unsetenv(const char* name) {
        ::_putenv_s(name, "");
    }
#endif

    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

} // namespace veltharion::test
