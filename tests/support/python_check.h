// A Python checker script's verdict on files a test made: what the script
// printed, empty when all is well.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace veltharion::test {

// Runs `script` (a path) with `args`, each quoted for the shell (the
// tests' own paths, free of single quotes).
inline std::string python_check(const std::string& script, const std::vector<std::string>& args) {
    std::string command = "/usr/bin/python3 '" + script + "'";
    for (const std::string& a : args) {
        command += " '"; // appended apart: g++ 12 -O3 warns falsely on " " + a temporary
        command += a;
        command += "'";
    }
    command += " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "cannot run " + script;
    }
    std::string report;
    char buffer[512];
    for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        report.append(buffer, n);
    }
    if (::pclose(pipe) != 0 && report.empty()) {
        report = script + " failed";
    }
    return report;
}

} // namespace veltharion::test
