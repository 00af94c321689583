// The program run as a user runs it: a disc folder as drive Q, an empty
// working folder, the answer typed on standard input. Each case compares the
// whole console output (the free second banner line aside), the exit status
// and every file written, byte for byte against bitmaps made from the sample
// pictures themselves, and has Pillow read the bitmaps too.
#include "child_process.h"
#include "iconv_text.h"
#include "sample_disc.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace sd = veltharion::sample_disc;
using veltharion::test::ChildResult;
using veltharion::test::ChildSpec;
using veltharion::test::InputStep;
using veltharion::test::read_file;
using veltharion::test::run_child;
using veltharion::test::shift_jis;
using veltharion::test::StepSeen;
using veltharion::test::TempDir;

// ---- Running the program

struct RunResult {
    // Holds the program's own exit code, or 128 plus the signal number if a signal ended it. The
    // -1 stands only until run_extractor fills the struct.
    int status = -1;
    std::string out;
    std::string err;
    // What had happened by the end of a pause in the typing. The dialogue test below types two
    // steps, pauses after the first, and expects one entry.
    std::vector<StepSeen> seen;
};

// The program as a child process: the disc folder as drive Q, `work` as its
// working folder, `typed` on its standard input, then the end of input.
RunResult run_extractor(const std::filesystem::path& disc, const std::filesystem::path& work,
                        std::vector<InputStep> typed) {
    ChildSpec job;
    job.program = VELTHARION_EXTRACT;
    // The program finds drive Q through this variable, so no real drive is needed. The cases that
    // type a lower-case q rely on the same entry.
    job.env = {{"VELTHARION_DRIVE_Q", disc.string()}};
    job.cwd = work.string();
    job.steps = std::move(typed);
    const ChildResult child = run_child(job);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_FALSE(child.timed_out);
    // A negative exit code means that a signal ended the child. It is mapped as a shell does it:
    // signal 11 gives 139, which matches neither of the statuses the cases want, 0 and 255.
    return {child.exit_code >= 0 ? child.exit_code : 128 + child.signal, child.out, child.err,
            child.seen};
}

// ---- What the console shows

const std::string banner = "Veltharion  Image Extractor v1.01\n";

// Ends right after the ">" with no newline. The newline that the program prints once it has its
// answer is added by the callers, so the dialogue test can check that the output stops exactly
// here while the program waits.
std::string prompt() {
    return shift_jis("ゲームディスクが入っているドライブ名を入力して下さい。\n") + "drive letter >";
}
std::string done(const std::string& name) {
    return "done > " + name + "\n";
}
// Only `message` is converted to Shift_JIS. `tail` is appended as it is, so a caller must pass it
// in the bytes the console shows.
std::string error(const char* message, const std::string& tail) {
    return "Error!  " + shift_jis(message) + tail + "\n";
}
// `path` must carry the drive letter as it was typed: "q:\STAFFA.DAT" is wanted after the answer
// q, not "Q:\STAFFA.DAT".
std::string not_found(const std::string& path) {
    return error("ファイルが見つかりません。", "> " + path);
}
// Takes a path for a refused file, but also the name of an operation: the title_odd_depth case
// passes "dec_ss_tile".
std::string unsupported(const std::string& name) {
    return error("このファイルは非対応です。", "> " + name);
}
// This message and the next two name an operation, not a file. The "in" follows the Japanese text
// directly, with no space or ">" between.
std::string bad_argument(const std::string& op) {
    return error("不正な引数が入力されました。", "in " + op);
}
std::string overrun(const std::string& op) {
    return error("データ領域を超えました。", "in " + op);
}
std::string bad_reference(const std::string& op) {
    return error("参照位置が正しくありません。", "in " + op);
}
// There is no tail here, so the newline is inside the converted text. The bytes are the same as
// error() would give with an empty tail.
std::string bad_drive() {
    return "Error!  " + shift_jis("ドライブが無効です。\n");
}

// Shift_JIS output made readable for a failure message.
std::string readable(const std::string& sjis) {
    std::string out;
    const iconv_t cd = ::iconv_open("UTF-8", "SHIFT_JIS");
    std::string in = sjis;
    // Three bytes for each input byte cover valid text at its widest: a one-byte half-width
    // katakana becomes three bytes in UTF-8. A byte shown as hex takes four, which is why the loop
    // still checks the room left.
    out.resize(in.size() * 3 + 16);
    char* src = in.data();
    std::size_t src_left = in.size();
    char* dst = out.data();
    std::size_t dst_left = out.size();
    while (src_left > 0 &&
           ::iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1)) {
        // Not Shift_JIS: show the byte in hex and go on.
        char hex[8];
        // Without the cast a byte such as 0x82 could be a negative char and print as \xFFFFFF82.
        // With it the text is four characters, which fit in `hex` with their end mark.
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(*src));
        const std::size_t n = std::strlen(hex);
        // No room for the escape: the rest of the text is dropped, which costs only part of a
        // failure message.
        if (dst_left < n) {
            break;
        }
        std::memcpy(dst, hex, n);
        dst += n;
        dst_left -= n;
        // iconv leaves `src` at the byte it could not convert. Stepping over that one byte lets
        // the next call resume behind it; without the step the loop would meet the same byte
        // again.
        ++src;
        --src_left;
    }
    ::iconv_close(cd);
    // `dst_left` is the unused end of the buffer, so this cuts the string to what was written.
    out.resize(out.size() - dst_left);
    return out;
}

// ---- The standard disc and its outputs

// The disc files in the order the runs open them.
const std::vector<std::string> run_order = {"STAFFA.DAT", "STAFFA.PRG", "STAFFB.DAT", "STAFFB.PRG",
                                            "STAFFC.DAT", "STAFFC.PRG", "STAFFD.DAT", "STAFFD.PRG",
                                            "STAFFE.DAT", "STAFFE.PRG", "TITLE.PRG"};

// The disc file a standard output comes from: STAFFA_D1.BMP from STAFFA.DAT.
std::string source_of(const std::string& output) {
    if (output == "TITLE.BMP") {
        return "TITLE.PRG";
    }
    // In STAFFA_D1.BMP the first six characters are the file's stem and character 7 is the D or R.
    // STAFFB_R2.BMP therefore gives STAFFB.PRG.
    return output.substr(0, 6) + (output[7] == 'D' ? ".DAT" : ".PRG");
}

// The done lines of the standard disc, leaving out the outputs of `skip`.
std::string done_lines(const std::vector<std::string>& skip = {}) {
    std::string s;
    for (const std::string& name : sd::standard_outputs()) {
        // The filter works on disc files, not on bitmaps: skipping STAFFA.DAT drops the lines of
        // both STAFFA_D1.BMP and STAFFA_D2.BMP.
        if (std::find(skip.begin(), skip.end(), source_of(name)) == skip.end()) {
            s += done(name);
        }
    }
    return s;
}

// The done lines of the staff-roll files before `file`, in run order.
std::string done_lines_before(const std::string& file) {
    std::string s;
    // The range from the start up to `stop` holds the files read before `file`. For STAFFB.PRG
    // these are STAFFA.DAT, STAFFA.PRG and STAFFB.DAT.
    const auto stop = std::find(run_order.begin(), run_order.end(), file);
    for (const std::string& name : sd::standard_outputs()) {
        const std::string from = source_of(name);
        // TITLE.PRG is last in run_order, so it could fall in the range only if `file` were not in
        // the list. The check keeps the title out even then, since the caller adds its line after
        // the error.
        if (from != "TITLE.PRG" && std::find(run_order.begin(), stop, from) != stop) {
            s += done(name);
        }
    }
    return s;
}

// Replaces the whole content of one file. The expected bitmaps travel with the pieces, so new
// pieces bring their own; an empty list stands for a file of no bytes, unlike standard_without,
// which takes the file off the disc.
sd::Disc standard_with(const std::string& file, std::vector<sd::Piece> pieces) {
    sd::Disc d = sd::standard_disc();
    d.files[file] = std::move(pieces);
    return d;
}

sd::Disc standard_without(const std::string& file) {
    sd::Disc d = sd::standard_disc();
    d.files.erase(file);
    return d;
}

// Staff-roll files without pictures, for the title cases: every run passes
// through them silently.
sd::Disc title_disc(std::vector<sd::Piece> title) {
    sd::Disc d;
    for (const char letter : {'A', 'B', 'C', 'D', 'E'}) {
        d.files[std::string("STAFF") + letter + ".DAT"] = sd::leading_only(1);
        // A marker block that ends the file is refused (see prg_marker_80_bytes_from_the_end), so
        // something has to follow it. A gap does that without giving a picture.
        d.files[std::string("STAFF") + letter + ".PRG"] = sd::prg_file(0, {sd::raw(sd::gap(1))});
    }
    d.files["TITLE.PRG"] = std::move(title);
    return d;
}

// TITLE.PRG whose second table ends at a multiple of 4, followed by the
// colour table cut to `colour_bytes` bytes and then the end of the file.
std::vector<sd::Piece> title_ending_with_colours(const sd::TitleArt& art,
                                                 std::uint32_t colour_bytes) {
    sd::Bytes colours = sd::colour_table(art);
    // Cuts from the end, so 511 loses just the last byte of the table. The colours are the last
    // bytes in the file, which makes `colour_bytes` the distance from the second table to the end.
    colours.resize(colour_bytes);
    std::vector<sd::Piece> pieces = {sd::raw(sd::program_bytes(0x1000, 3)),
                                     sd::raw(sd::character_area(art)),
                                     sd::stream(sd::pattern(512, 5)),
                                     sd::stream(sd::table_half(art.entries, 0)),
                                     sd::fit(0),
                                     sd::stream(sd::table_half(art.entries, 1)),
                                     sd::raw(colours)};
    // Only the full table leads to a picture; with fewer bytes the file is to be refused, and
    // there is no bitmap to expect.
    if (colour_bytes == 512) {
        pieces.push_back(sd::expect("TITLE.BMP", sd::title_bitmap(art)));
    }
    return pieces;
}

// ---- The table

struct Case {
    // Becomes part of the test's name, so it must be unique among the cases and, once dots are
    // replaced, hold only letters, digits and underscores.
    std::string name;
    std::string input;
    // A function and not a disc, so that registering the table builds nothing: a disc is made only
    // when its own case runs.
    std::function<sd::Disc()> disc;
    std::function<std::string()> output; // after the prompt and the empty line
    int status;
};

// Every case gives the typed bytes, the disc, the console text after the prompt and the exit
// status. The files wanted are not listed apart: the test reads them from the done lines in that
// text, so a case cannot ask for a line without its bitmap.
std::vector<Case> cases() {
    using sd::Scene;
    std::vector<Case> c;
    const auto standard = [] { return sd::standard_disc(); };
    const auto empty = [] { return sd::Disc{}; };
    const auto all_done = [] { return done_lines(); };

    // The answers.
    c.push_back({"answer_Q", "Q\n", standard, all_done, 0});
    c.push_back({"answer_q", "q\n", standard, all_done, 0});
    // Only the first character of the answer counts, whatever follows it on the line.
    c.push_back({"answer_Qxyz", "Qxyz\n", standard, all_done, 0});
    c.push_back({"answer_Q_then_end_of_input", "Q", standard, all_done, 0});
    // A leading space is not skipped: it is the first character, and it is no letter.
    c.push_back({"answer_space_Q", " Q\n", standard, bad_drive, 255});
    c.push_back({"answer_1", "1\n", standard, bad_drive, 255});
    c.push_back({"answer_empty_line_then_Q", "\nQ\n", standard, bad_drive, 255});
    c.push_back({"answer_empty_line_then_end", "\n", standard, bad_drive, 255});
    // The first byte, 0x82, is outside the ASCII letters, and that alone decides the answer.
    c.push_back({"answer_shift_jis_letter", "\x82\x60\n", standard, bad_drive, 255});
    // "@" (0x40) and the backquote of the next case (0x60) are the codes just before "A" and "a",
    // so the pair guards the lower ends of both letter ranges.
    c.push_back({"answer_at_sign", "@\n", standard, bad_drive, 255});
    c.push_back({"answer_backquote", "`\n", standard, bad_drive, 255});
    c.push_back({"no_input", "", standard, bad_drive, 255});

    // No disc: both runs report their first file, as typed.
    c.push_back({"no_disc", "Q\n", empty,
                 [] { return not_found("Q:\\STAFFA.DAT") + not_found("Q:\\TITLE.PRG"); }, 255});
    // The letter is repeated in the case in which it was typed, though both answers reach the same
    // folder.
    c.push_back({"no_disc_lower_case", "q\n", empty,
                 [] { return not_found("q:\\STAFFA.DAT") + not_found("q:\\TITLE.PRG"); }, 255});

    // A missing file at each place: later staff-roll files are not tried,
    // the title run still runs.
    for (const std::string& file : run_order) {
        std::string id = "missing_" + file;
        // The dot is the fourth character from the end: missing_STAFFA.DAT becomes
        // missing_STAFFA_DAT.
        id[id.size() - 4] = '_';
        // `file` is captured by value, because the functions are called long after this loop has
        // ended.
        c.push_back({id, "Q\n", [file] { return standard_without(file); },
                     [file] {
                         if (file == "TITLE.PRG") {
                             return done_lines({"TITLE.PRG"}) + not_found("Q:\\TITLE.PRG");
                         }
                         // With STAFFB.PRG missing, the lines wanted are those of both STAFFA
                         // files and of STAFFB.DAT, then the error, then the title. Nothing from
                         // STAFFC on may appear.
                         return done_lines_before(file) + not_found("Q:\\" + file) +
                                done("TITLE.BMP");
                     },
                     255});
    }

    // Empty files.
    c.push_back({"empty_dat", "Q\n", [] { return standard_with("STAFFA.DAT", {}); },
                 [] { return done_lines({"STAFFA.DAT"}); }, 0});
    c.push_back({"empty_prg", "Q\n", [] { return standard_with("STAFFA.PRG", {}); },
                 [] {
                     // The .DAT is read first, so its two pictures are there before the error. The
                     // refused .PRG ends the staff-roll run, so no line of STAFFB to STAFFE
                     // follows. An empty .DAT, in the case above, ends nothing.
                     return done("STAFFA_D1.BMP") + done("STAFFA_D2.BMP") +
                            unsupported("Q:\\STAFFA.PRG") + done("TITLE.BMP");
                 },
                 255});
    c.push_back({"empty_title", "Q\n", [] { return standard_with("TITLE.PRG", {}); },
                 [] { return done_lines({"TITLE.PRG"}) + unsupported("Q:\\TITLE.PRG"); }, 255});

    // .DAT layouts.
    c.push_back({"dat_only_leading_streams", "Q\n",
                 [] { return standard_with("STAFFA.DAT", sd::leading_only(3)); },
                 [] { return done_lines({"STAFFA.DAT"}); }, 0});
    c.push_back({"dat_256_leading_streams_skip_no_words", "Q\n",
                 [] {
                     return standard_with(
                         "STAFFA.DAT", sd::dat_file(256, {sd::screen(Scene::rings, "STAFFA_D1"),
                                                          sd::screen(Scene::bars, "STAFFA_D2")}));
                 },
                 all_done, 0});
    // One leading stream more than the case above. The pictures must be found, and numbered, just
    // the same on both sides of this step.
    c.push_back({"dat_257_leading_streams_skip_one_word", "Q\n",
                 [] {
                     return standard_with(
                         "STAFFA.DAT", sd::dat_file(257, {sd::screen(Scene::rings, "STAFFA_D1"),
                                                          sd::screen(Scene::bars, "STAFFA_D2")}));
                 },
                 all_done, 0});
    // Three streams that are no screens stand before and between the two pictures. They must not
    // use up a number: the second picture is still D2, not a later one.
    c.push_back({"dat_numbering_counts_only_screens", "Q\n",
                 [] {
                     return standard_with(
                         "STAFFA.DAT", sd::dat_file(2, {sd::stream(sd::pattern(9000, 1)),
                                                        sd::screen(Scene::checker, "STAFFA_D1"),
                                                        sd::stream(sd::noise(2000, 2)),
                                                        sd::stream(sd::pattern(131072, 3)),
                                                        sd::screen(Scene::shapes, "STAFFA_D2")}));
                 },
                 all_done, 0});
    c.push_back({"dat_first_byte_begins_no_stream", "Q\n",
                 [] {
                     // The picture behind the gap must not be reached: the run ends at the first
                     // byte, and the title follows.
                     return standard_with("STAFFA.DAT", {sd::raw(sd::gap(1)),
                                                         sd::screen(Scene::rings, "STAFFA_D1")});
                 },
                 [] { return bad_reference("check_prs") + done("TITLE.BMP"); }, 255});
    c.push_back(
        {"dat_two_zero_bytes_after_the_streams", "Q\n",
         [] {
             return standard_with(
                 "STAFFA.DAT",
                 sd::dat_file(3, {sd::screen(Scene::gradient, "STAFFA_D1"), sd::raw({0, 0})}));
         },
         [] { return done("STAFFA_D1.BMP") + bad_reference("check_prs") + done("TITLE.BMP"); },
         255});
    // One zero byte fewer than in the case above changes the message wanted, from a bad reference
    // to an overrun.
    c.push_back({"dat_one_zero_byte_after_the_streams", "Q\n",
                 [] {
                     return standard_with(
                         "STAFFA.DAT",
                         sd::dat_file(3, {sd::screen(Scene::gradient, "STAFFA_D1"), sd::raw({0})}));
                 },
                 [] { return done("STAFFA_D1.BMP") + overrun("check_prs") + done("TITLE.BMP"); },
                 255});
    c.push_back({"dat_longer_than_the_buffer", "Q\n",
                 [] {
                     // The picture stands in front and must still be written. The long second
                     // stream is there to reach past the buffer, and the staff-roll run ends on
                     // it.
                     return standard_with("STAFFA.DAT",
                                          sd::dat_file(1, {sd::screen(Scene::gradient, "STAFFA_D1"),
                                                           sd::stream(sd::noise(600'000, 9))}));
                 },
                 [] { return done("STAFFA_D1.BMP") + overrun("check_prs") + done("TITLE.BMP"); },
                 255});

    // .PRG layouts and the marker.
    c.push_back({"prg_marker_at_offset_0", "Q\n",
                 [] {
                     return standard_with("STAFFA.PRG", {sd::raw(sd::marker_block()),
                                                         sd::screen(Scene::bars, "STAFFA_R1"),
                                                         sd::screen(Scene::checker, "STAFFA_R2")});
                 },
                 all_done, 0});
    c.push_back({"prg_marker_off_a_multiple_of_4", "Q\n",
                 [] {
                     // 0x102 is 258, two more than a multiple of 4, so the marker behind these
                     // bytes is not found and the file is refused like one that has none.
                     return standard_with("STAFFA.PRG", {sd::raw(sd::program_bytes(0x102, 1)),
                                                         sd::raw(sd::marker_block()),
                                                         sd::screen(Scene::bars, "STAFFA_R1")});
                 },
                 [] {
                     return done("STAFFA_D1.BMP") + done("STAFFA_D2.BMP") +
                            unsupported("Q:\\STAFFA.PRG") + done("TITLE.BMP");
                 },
                 255});
    c.push_back({"prg_marker_80_bytes_from_the_end", "Q\n",
                 [] { return standard_with("STAFFA.PRG", sd::prg_file(0x40, {})); },
                 [] {
                     return done("STAFFA_D1.BMP") + done("STAFFA_D2.BMP") +
                            unsupported("Q:\\STAFFA.PRG") + done("TITLE.BMP");
                 },
                 255});
    // A single byte behind the marker block is enough for the file to be accepted. It holds no
    // picture, so STAFFA.PRG adds no line, and the status stays 0.
    c.push_back({"prg_marker_81_bytes_from_the_end", "Q\n",
                 [] { return standard_with("STAFFA.PRG", sd::prg_file(0x40, {sd::raw({0})})); },
                 [] { return done_lines({"STAFFA.PRG"}); }, 0});
    c.push_back({"prg_stream_between_two_probes_is_not_found", "Q\n",
                 [] {
                     // The round brackets make sixteen zero bytes; braces would make the two bytes
                     // 16 and 0. They move the picture to a place that is not probed. A bitmap
                     // written all the same would fail the test, because it is in no done line.
                     return standard_with(
                         "STAFFA.PRG", sd::prg_file(0x40, {sd::raw(sd::Bytes(16, 0)),
                                                           sd::screen(Scene::rings, "STAFFA_R1")}));
                 },
                 [] { return done_lines({"STAFFA.PRG"}); }, 0});
    c.push_back({"prg_longer_than_the_buffer", "Q\n",
                 [] {
                     return standard_with(
                         "STAFFA.PRG",
                         sd::prg_file(0x40, {sd::screen(Scene::bars, "STAFFA_R1"),
                                             sd::stream(sd::noise(480'000, 4)), sd::raw(sd::gap(1)),
                                             sd::screen(Scene::checker, "STAFFA_R2")}));
                 },
                 [] {
                     // The second picture lies past the buffer and is lost without a message, and
                     // the status is 0. A .DAT that is too long reports an overrun instead.
                     std::string s = done_lines();
                     const std::string r2 = done("STAFFA_R2.BMP");
                     // The line must be present in the standard output, or erase() throws for a
                     // position past the end.
                     return s.erase(s.find(r2), r2.size());
                 },
                 0});

    // The title.
    c.push_back({"title_8_bits_41_by_30", "Q\n",
                 [] { return title_disc(sd::title_file(sd::title_block(8, 41, 30))); },
                 [] { return done("TITLE.BMP"); }, 0});
    // 42 by 30 is 1,260 cells against 1,230 in the case above. The refusal prints nothing at all:
    // only the status of 255 shows it.
    c.push_back({"title_8_bits_42_by_30_is_over_the_limit", "Q\n",
                 [] { return title_disc(sd::title_file(sd::title_block(8, 42, 30))); },
                 [] { return std::string(); }, 255});
    // 44 by 28 is 1,232 cells. It is wider than the refused 42 by 30 and still passes, so the
    // product counts and not the width.
    c.push_back({"title_8_bits_44_by_28_within_the_limit", "Q\n",
                 [] { return title_disc(sd::title_file(sd::title_block(8, 44, 28))); },
                 [] { return done("TITLE.BMP"); }, 0});
    // 1,240 cells are refused and 1,232 pass, which puts the limit at 8 bits between the two.
    c.push_back({"title_8_bits_40_by_31_is_over_the_limit", "Q\n",
                 [] { return title_disc(sd::title_file(sd::title_block(8, 40, 31))); },
                 [] { return std::string(); }, 255});
    // 1,984 cells, far more than pass at 8 bits: the limit depends on the depth as well.
    c.push_back({"title_4_bits_62_by_32_within_the_limit", "Q\n",
                 [] { return title_disc(sd::title_file(sd::title_block(4, 62, 32))); },
                 [] { return done("TITLE.BMP"); }, 0});
    c.push_back({"title_16_bits_refused_by_bmp_out", "Q\n",
                 [] { return title_disc(sd::title_file(sd::title_block(16, 12, 10))); },
                 [] { return bad_argument("bmp_out"); }, 255});
    c.push_back({"title_odd_depth", "Q\n",
                 [] {
                     // Blank entries with upper field 0, so that the border
                     // still trims, and the pictures of the right-hand table
                     // with another upper field than those of the left.
                     sd::TitleArt art = sd::title_logo();
                     sd::set_entries(art, 0);
                     // One index serves both cells and entries, which therefore must lie in the
                     // same order.
                     for (std::size_t i = 0; i < art.entries.size(); ++i) {
                         if (art.cells[i].glyph != 0) {
                             // Rows are 64 entries long, and the first 32 belong to the left-hand
                             // table. Entry 660 is column 20 and gets 0x3000; entry 680 is column
                             // 40 and gets 0x4000.
                             art.entries[i] |= i % 64 < 32 ? 0x3000 : 0x4000;
                         }
                     }
                     return title_disc(sd::title_file(art));
                 },
                 [] { return unsupported("dec_ss_tile"); }, 255});
    c.push_back({"title_all_zero_tables", "Q\n",
                 [] {
                     sd::TitleArt art = sd::title_logo();
                     std::fill(art.entries.begin(), art.entries.end(), 0);
                     return title_disc(sd::title_file(art));
                 },
                 [] { return bad_argument("opti_ss_pnb"); }, 255});
    c.push_back({"title_all_equal_tables", "Q\n",
                 [] {
                     sd::TitleArt art = sd::title_logo();
                     // No entry differs from another, so no edge of a picture can be found. The
                     // error wanted names cut_0img, while tables of zeros already fail in
                     // opti_ss_pnb.
                     std::fill(art.entries.begin(), art.entries.end(), 0x3001);
                     return title_disc(sd::title_file(art));
                 },
                 [] { return bad_argument("cut_0img"); }, 255});
    c.push_back({"title_entry_past_the_character_data", "Q\n",
                 [] {
                     // One changed entry, at row 10 and column 20 of the left-hand table, is
                     // enough to fail the whole title.
                     sd::TitleArt art = sd::title_logo();
                     // A plain character 491,520 bytes on: within the tile
                     // limit, beyond any data loaded.
                     art.entries[10 * 64 + 20] = 0x3F00;
                     return title_disc(sd::title_file(art));
                 },
                 [] { return bad_argument("dec_ss_tile"); }, 255});
    c.push_back({"title_without_a_zero_run", "Q\n",
                 [] { return title_disc({sd::raw(sd::program_bytes(0x10000, 5))}); },
                 [] { return unsupported("Q:\\TITLE.PRG"); }, 255});
    c.push_back({"title_zero_run_too_late", "Q\n",
                 [] {
                     // There is a zero run here, unlike in the case above, but it begins only
                     // after 65,536 bytes, and the file is refused with the same message.
                     return title_disc({sd::raw(sd::program_bytes(0x10000, 5)),
                                        sd::raw(sd::Bytes(256, 0)),
                                        sd::raw(sd::program_bytes(0x1000, 6))});
                 },
                 [] { return unsupported("Q:\\TITLE.PRG"); }, 255});
    c.push_back({"title_one_table_then_the_end", "Q\n",
                 [] {
                     const sd::TitleArt art = sd::title_logo();
                     return title_disc({sd::raw(sd::program_bytes(0x1000, 3)),
                                        sd::raw(sd::character_area(art)),
                                        sd::stream(sd::pattern(512, 5)),
                                        sd::stream(sd::table_half(art.entries, 0))});
                 },
                 [] { return unsupported("Q:\\TITLE.PRG"); }, 255});
    c.push_back({"title_colour_table_512_bytes_to_the_end", "Q\n",
                 [] { return title_disc(title_ending_with_colours(sd::title_logo(), 512)); },
                 [] { return done("TITLE.BMP"); }, 0});
    // One byte short of the case above, and the whole file is refused: no picture with an
    // incomplete colour table is wanted.
    c.push_back({"title_colour_table_511_bytes_to_the_end", "Q\n",
                 [] { return title_disc(title_ending_with_colours(sd::title_logo(), 511)); },
                 [] { return unsupported("Q:\\TITLE.PRG"); }, 255});
    c.push_back({"title_stream_longer_than_its_window", "Q\n",
                 [] {
                     std::vector<sd::Piece> p = sd::title_file(sd::title_logo());
                     p.insert(p.begin() + 2, sd::stream(sd::noise(5000, 8)));
                     p.pop_back(); // no bitmap
                     return title_disc(std::move(p));
                 },
                 [] { return overrun("check_prs"); }, 255});
    c.push_back({"title_longer_than_the_buffer", "Q\n",
                 [] {
                     std::vector<sd::Piece> p = sd::title_file(sd::title_logo());
                     // The last piece is the expected bitmap, not file content (the case above
                     // removes it), so inserting before it puts the extra bytes at the very end of
                     // the file.
                     p.insert(p.end() - 1, sd::raw(sd::program_bytes(100'000, 9)));
                     return title_disc(std::move(p));
                 },
                 [] { return done("TITLE.BMP"); }, 0});
    return c;
}

// Cases print by name in test listings and failures.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class EndToEnd : public ::testing::TestWithParam<Case> {};

// The bitmap names of the done lines.
std::vector<std::string> done_names(const std::string& output) {
    std::vector<std::string> names;
    const std::string key = "done > ";
    // Lines of errors lack the key and are passed over. Every done line must end in a newline, as
    // done() makes it, for the name to be cut out rightly.
    for (std::size_t at = 0; (at = output.find(key, at)) != std::string::npos;) {
        const std::size_t end = output.find('\n', at);
        names.push_back(output.substr(at + key.size(), end - at - key.size()));
        // Goes on from the newline, so the same key is not found twice.
        at = end;
    }
    return names;
}

// Builds the case's disc, runs the program on it and checks in turn the status, the console, the
// set of files, their bytes, and last the pictures as another reader sees them. Most checks are
// EXPECT, so one failure still lets the later ones report.
TEST_P(EndToEnd, Run) {
    const Case& c = GetParam();
    const TempDir disc;
    const TempDir work;
    // The checker's input goes here and not into `work`, whose content must be exactly the files
    // the program wrote.
    const TempDir scratch;
    const sd::BuiltDisc built = sd::build(c.disc());
    sd::write_files(built, disc.path());

    const RunResult r = run_extractor(disc.path(), work.path(), {{c.input}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "");

    // Console: the banner, a second line of free wording, then exactly the rest.
    const std::string tail = c.output();
    const std::size_t first = r.out.find('\n');
    // If there was no first newline, npos is passed on. Adding 1 to it would wrap to 0 and search
    // from the start again.
    const std::size_t second = first == std::string::npos ? first : r.out.find('\n', first + 1);
    ASSERT_NE(second, std::string::npos) << readable(r.out);
    EXPECT_EQ(r.out.substr(0, first + 1), banner);
    // The wording of the second line is free, but there must be at least one character between the
    // two newlines.
    EXPECT_GT(second, first + 1) << "the second banner line is empty";
    const std::string rest = r.out.substr(second + 1);
    const std::string want = "\n" + prompt() + "\n" + tail;
    EXPECT_EQ(rest, want) << "got:\n" << readable(rest) << "\nwanted:\n" << readable(want);

    // Files: exactly the bitmaps of the done lines, each as expected.
    const std::vector<std::string> names = done_names(tail);
    std::set<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(work.path())) {
        written.insert(entry.path().filename().string());
    }
    // Compares whole sets, so a file left over fails the case just as a missing one does.
    EXPECT_EQ(written, std::set<std::string>(names.begin(), names.end()));

    std::string manifest;
    for (const std::string& name : names) {
        const auto it = built.outputs.find(name);
        // Must stop the test: `it` is used in the next line, and a name without a bitmap means
        // that the case's disc and its wanted output disagree.
        ASSERT_NE(it, built.outputs.end()) << "no expected bitmap for " << name;
        const sd::Bitmap& b = it->second;
        const std::string got = read_file(work.path() / name);
        // A plain comparison in EXPECT_TRUE, because EXPECT_EQ would print both bitmaps as text on
        // failure.
        EXPECT_TRUE(got == std::string(b.file.begin(), b.file.end()))
            << name << ": " << got.size() << " bytes differ from the expected " << b.file.size();
        manifest += name + " " + std::to_string(b.width) + " " + std::to_string(b.height) + " " +
                    std::to_string(b.bpp) + "\n";
        scratch.write(name + ".rgb", std::string(b.rgb.begin(), b.rgb.end()));
    }
    // Without pictures there is nothing for the checker to read, and the case ends here.
    if (names.empty()) {
        return;
    }
    scratch.write("manifest.txt", manifest);

    // The independent reader.
    const std::string command = std::string("/usr/bin/python3 ") + VELTHARION_CHECK_BITMAPS + " " +
                                work.path().string() + " " + scratch.path().string() + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string report;
    char buffer[512];
    // Reads to the end before closing the pipe, so that the checker can finish writing and its
    // whole report is shown if it fails.
    for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        report.append(buffer, n);
    }
    EXPECT_EQ(::pclose(pipe), 0) << report;
}

// An empty answer is not the end of the dialogue: the program waits for a
// second line before it finds the answer is no letter.
TEST(EndToEndDialogue, EmptyAnswerWaitsForASecondLine) {
    const TempDir disc;
    const TempDir work;
    const RunResult r =
        run_extractor(disc.path(), work.path(), {{"\n", std::chrono::milliseconds(300)}, {"Q\n"}});
    // Must hold before seen[0] is used. Only the step with a pause leaves an entry.
    ASSERT_EQ(r.seen.size(), 1u);
    EXPECT_TRUE(r.seen[0].running);
    // Splits the output at the length it had when the pause ended: the part before must end in the
    // prompt, the part after is checked below.
    const std::string printed = r.out.substr(0, r.seen[0].printed);
    const std::string asked = "\n" + prompt();
    // The size is compared first, since the subtraction would wrap around on shorter output.
    // Output that ends in the prompt shows that no error was printed while the program waited.
    EXPECT_TRUE(printed.size() >= asked.size() &&
                printed.compare(printed.size() - asked.size(), asked.size(), asked) == 0)
        << readable(printed);
    EXPECT_EQ(r.status, 255);
    // The Q of the second line is not taken as a new answer: the empty first line has already
    // decided, and the second only lets the program go on.
    EXPECT_EQ(r.out.substr(printed.size()), "\n" + bad_drive());
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& test) {
                             std::string name = test.param.name;
                             // gtest accepts only letters, digits and underscores in these names.
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

} // namespace
