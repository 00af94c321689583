// Test-only Windows program: starts writing the file named by its argument,
// names what is in the folder meanwhile (the temporary file), then waits to
// be interrupted (Ctrl+C, Ctrl+Break, the window closed). Whatever ends it
// must leave no temporary file behind.
#include "pending_file.h"

#include <cstdio>
#include <filesystem>

#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: interrupted_write FILE\n");
        return 2;
    }
    veltharion::PendingFile file(argv[1]);
    if (!file.is_open() || !file.write("BM", 2)) {
        return 1;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]).parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::printf("in the folder: %s\n", entry.path().filename().string().c_str());
    }
    std::printf("writing\n");
    std::fflush(stdout);
    ::Sleep(30'000);
    return 1; // not interrupted
}
