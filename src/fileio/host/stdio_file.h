// A C stdio stream that is closed on every path out of its scope.
#pragma once

#include <cstdio>
#include <memory>

namespace veltharion {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

using StdioFile = std::unique_ptr<std::FILE, FileCloser>;

} // namespace veltharion
