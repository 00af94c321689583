// What the hostile-disc tests share: the console lines they expect, byte for
// byte, and the files a folder holds.
#pragma once

#include "iconv_text.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace veltharion::test {

inline std::string error_line(std::string_view japanese, std::string_view tail) {
    return "Error!  " + shift_jis(japanese) + std::string(tail) + "\n";
}
inline std::string memory_line(std::string_view op) {
    return error_line("メモリが確保できません。", "in " + std::string(op));
}
inline std::string read_line(std::string_view name) {
    return error_line("ファイルの読み込みに失敗しました。", "in " + std::string(name));
}
inline std::string write_line(std::string_view op) {
    return error_line("ファイルの書き込みに失敗しました。", "in " + std::string(op));
}
inline std::string overrun_line(std::string_view op) {
    return error_line("データ領域を超えました。", "in " + std::string(op));
}
inline std::string not_found_line(std::string_view path) {
    return error_line("ファイルが見つかりません。", "> " + std::string(path));
}
inline std::string unsupported_line(std::string_view path) {
    return error_line("このファイルは非対応です。", "> " + std::string(path));
}
inline std::string drive_line() {
    return error_line("ドライブが無効です。", "");
}
inline std::string done_line(std::string_view name) {
    return "done > " + std::string(name) + "\n";
}
inline std::string done_lines(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) {
        text += done_line(n);
    }
    return text;
}

// What the program printed after the answer: the dialogue ends with
// "drive letter >" and the empty line.
inline std::string after_prompt(const std::string& out) {
    constexpr std::string_view prompt_text = "drive letter >\n";
    const auto at = out.find(prompt_text);
    return at == std::string::npos ? "(no prompt) " + out : out.substr(at + prompt_text.size());
}

// The names in a folder, sorted.
inline std::vector<std::string> files_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace veltharion::test
