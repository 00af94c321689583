// Catches what the code under test writes to stdout, C stdio and the
// descriptor alike, by pointing descriptor 1 at a temporary file.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <unistd.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace veltharion::test {

class StdoutCapture {
  public:
    StdoutCapture() : file_(temporary_file()) {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        if (file_ == nullptr || saved_ < 0 || ::dup2(::fileno(file_), STDOUT_FILENO) < 0) {
            throw std::runtime_error("cannot capture stdout");
        }
    }

    ~StdoutCapture() {
        restore();
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }

    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Everything written since construction; ends the capture.
    std::string finish() {
        restore();
        std::string text;
        std::rewind(file_);
        char chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) {
            text.append(chunk, n);
        }
        return text;
    }

  private:
    // The C library's tmpfile on Windows picks names that tests running side
    // by side share; the system's unique name does not.
    static std::FILE* temporary_file() {
#ifdef _WIN32
        wchar_t folder[MAX_PATH + 1];
        wchar_t name[MAX_PATH + 1];
        if (::GetTempPathW(MAX_PATH + 1, folder) == 0 ||
            ::GetTempFileNameW(folder, L"vel", 0, name) == 0) {
            return nullptr;
        }
        return ::_wfopen(name, L"w+bD"); // D: deleted when closed
#else
        return std::tmpfile();
#endif
    }

    void restore() {
        if (saved_ >= 0) {
            std::fflush(stdout);
            ::dup2(saved_, STDOUT_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }

    std::FILE* file_;
    int saved_ = -1;
};

} // namespace veltharion::test
