// The option mode's own texts, the command line's refusals and the lines
// its modes print, in both languages. As in messages.h, each Japanese text
// is held as Shift_JIS bytes and as UTF-8 (command_texts_test holds the two
// against each other). "%s" stands for the pieces words() puts in, in
// order: '%' is never a byte of a Japanese character in these encodings.
#pragma once

#include "messages.h"

namespace veltharion::texts {

// After an extraction that printed done lines: what was made, and where.
inline constexpr MessageText summary = {
    {"%s \x96\x87\x82\xF0\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x81\x41%s \x96\x87"
     "\x82\xF0\x82\xBB\x82\xCC\x82\xDC\x82\xDC\x82\xC9\x82\xB5\x81\x41%s "
     "\x8C\x8F\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x69\x8F\x6F"
     "\x97\xCD\x90\xE6: %s\x81\x6A\x81\x42\n",
     u8"%s 枚を書き込み、%s 枚をそのままにし、%s 件失敗しました（出力先: %s）。\n"},
    "%s pictures written, %s kept, %s failed, in %s\n"};

// After it, when the title's palette files were asked for (--title-aids).
inline constexpr MessageText files_summary = {
    {"\x83\x70\x83\x8C\x83\x62\x83\x67\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0 %s "
     "\x8C\xC2\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x81\x41%s \x8C\xC2\x82\xF0\x82\xBB\x82\xCC"
     "\x82\xDC\x82\xDC\x82\xC9\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42\n",
     u8"パレットファイルを %s 個書き込み、%s 個をそのままにしました。\n"},
    "%s palette files written, %s kept\n"};

// A staff-roll run that a failure ended before its last file, without
// --keep-going: the files not read.
inline constexpr MessageText staff_skipped = {
    {"\x92\x8D\x88\xD3: \x83\x58\x83\x5E\x83\x62\x83\x74\x83\x8D\x81\x5B\x83\x8B\x82\xCC"
     "\x8E\x63\x82\xE8\x81\x69%s\x81\x6A\x82\xCD\x93\xC7\x82\xDD\x82\xDC\x82\xB9\x82\xF1"
     "\x82\xC5\x82\xB5\x82\xBD\x81\x42--keep-going \x82\xF0\x95\x74\x82\xAF\x82\xE9\x82\xC6"
     "\x81\x41\x8E\xB8\x94\x73\x82\xB5\x82\xBD\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCC"
     "\x90\xE6\x82\xE0\x91\xB1\x82\xAF\x82\xDC\x82\xB7\x81\x42\n",
     u8"注意: スタッフロールの残り（%s）は読みませんでした。--keep-going を付けると、"
     u8"失敗したファイルの先も続けます。\n"},
    "Note: the rest of the staff-roll run was skipped (%s not read); --keep-going goes on past "
    "a failed file\n"};

// A picture --only names that the runs did not find on the disc.
inline constexpr MessageText not_on_the_disc = {
    {"--only %s: \x82\xB1\x82\xCC\x96\xBC\x91\x4F\x82\xCC\x8A\x47\x82\xCD\x83\x66\x83\x42"
     "\x83\x58\x83\x4E\x82\xC9\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1",
     u8"--only %s: この名前の絵はディスクにありません"},
    "--only %s: no picture of this name on the disc"};

// Between the names of a list.
inline constexpr MessageText list_comma = {{"\x81\x41", u8"、"}, ", "};

// Where the pictures went without --out.
inline constexpr MessageText current_folder = {
    {"\x8C\xBB\x8D\xDD\x82\xCC\x83\x74\x83\x48\x83\x8B\x83\x5F", u8"現在のフォルダ"},
    "the current folder"};

// A disc that holds none of the files the runs read.
inline constexpr MessageText no_disc_files = {
    {"%s: \x83\x66\x83\x42\x83\x58\x83\x4E\x82\xCC\x83\x74\x83\x40\x83\x43"
     "\x83\x8B\x81\x69STAFFA.DAT ... STAFFE.PRG\x81\x41TITLE.PRG\x81\x6A"
     "\x82\xAA\x82\xD0\x82\xC6\x82\xC2\x82\xE0\x82\xA0\x82\xE8\x82\xDC\x82\xB9"
     "\x82\xF1",
     u8"%s: ディスクのファイル（STAFFA.DAT ... STAFFE.PRG、TITLE.PRG）がひとつもありません"},
    "%s: none of the disc's files is there (STAFFA.DAT ... STAFFE.PRG, TITLE.PRG)"};

// An --out folder that cannot be made, with the reason.
inline constexpr MessageText out_not_made = {
    {"--out %s: \x83\x74\x83\x48\x83\x8B\x83\x5F\x82\xF0\x8D\xEC\x82\xEA"
     "\x82\xDC\x82\xB9\x82\xF1: %s",
     u8"--out %s: フォルダを作れません: %s"},
    "--out %s: the folder cannot be made: %s"};

// The reason when a file stands where the folder should be.
inline constexpr MessageText file_in_the_way = {
    {"\x93\xAF\x82\xB6\x96\xBC\x91\x4F\x82\xCC\x83\x74\x83\x40\x83\x43\x83\x8B"
     "\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7",
     u8"同じ名前のファイルがあります"},
    "a file of that name is there"};

// A failed write to standard output, with the reason.
inline constexpr MessageText standard_output = {
    {"\x95\x57\x8F\x80\x8F\x6F\x97\xCD: %s", u8"標準出力: %s"}, "standard output: %s"};

// Memory ran out outside the runs.
inline constexpr MessageText memory_text = {
    {"\x83\x81\x83\x82\x83\x8A\x82\xAA\x8A\x6D\x95\xDB\x82\xC5\x82\xAB\x82\xDC"
     "\x82\xB9\x82\xF1",
     u8"メモリが確保できません"},
    "memory cannot be obtained"};

// --rebuild names no folder.
inline constexpr MessageText no_picture_folder = {
    {"--rebuild %s: \x82\xBB\x82\xCC\x82\xE6\x82\xA4\x82\xC8\x83\x74\x83\x48"
     "\x83\x8B\x83\x5F\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1",
     u8"--rebuild %s: そのようなフォルダはありません"},
    "--rebuild %s: no such folder"};

// The rebuild's --out folder cannot be made.
inline constexpr MessageText out_folder_not_made = {
    {"--out %s: \x83\x74\x83\x48\x83\x8B\x83\x5F\x82\xF0\x8D\xEC\x82\xEA"
     "\x82\xDC\x82\xB9\x82\xF1",
     u8"--out %s: フォルダを作れません"},
    "--out %s: the folder cannot be made"};

// An output that would be an input (the output as given, the input).
inline constexpr MessageText output_is_input = {
    {"%s: \x93\xFC\x97\xCD\x82\xCC %s "
     "\x82\xC5\x82\xB7\x81\x42\x90\x56\x82\xB5\x82\xA2\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x8E"
     "\x77\x92\xE8\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2",
     u8"%s: 入力の %s です。新しいファイルを指定してください"},
    "%s: is the input %s; give a new file"};

// A rebuilt disc file whose name in --out leads onto an input (a link to the disc's file).
inline constexpr MessageText folder_file_is_input = {
    {"%s: \x93\xFC\x97\xCD\x82\xCC %s \x82\xC5\x82\xB7\x81\x42--out "
     "\x82\xC9\x82\xCD\x93\xFC\x97\xCD\x82\xCC\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xD6\x82\xCC\x83"
     "\x8A\x83\x93\x83\x4E\x82\xF0\x8A\xDC\x82\xDC\x82\xC8\x82\xA2\x83\x74\x83\x48\x83\x8B\x83\x5F"
     "\x82\xF0\x8E\x77\x92\xE8\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2",
     u8"%s: 入力の %s です。--out "
     u8"には入力のファイルへのリンクを含まないフォルダを指定してください"},
    "%s: is the input %s; give --out a folder of files of its own"};

// An --out folder in (or the same as) the disc folder.
inline constexpr MessageText out_in_input_folder = {
    {"--out %s: \x93\xFC\x97\xCD\x82\xCC\x83\x74\x83\x48\x83\x8B\x83\x5F %s "
     "\x82\xCC\x92\x86\x82\xC9\x82\xA0\x82\xE8\x82\xDC\x82\xB7\x81\x42\x82\xBB\x82\xCC\x8A\x4F\x82"
     "\xCC\x83\x74\x83\x48\x83\x8B\x83\x5F\x82\xF0\x8E\x77\x92\xE8\x82\xB5\x82\xC4\x82\xAD\x82\xBE"
     "\x82\xB3\x82\xA2",
     u8"--out %s: 入力のフォルダ %s の中にあります。その外のフォルダを指定してください"},
    "--out %s: lies in the input folder %s; give a folder outside it"};

// Two outputs of one run that are one file.
inline constexpr MessageText outputs_are_one = {
    {"%s: \x82\xB1\x82\xCC\x8E\xC0\x8D\x73\x82\xCC\x95\xCA\x82\xCC\x8F\x6F\x97\xCD %s "
     "\x82\xC6\x93\xAF\x82\xB6\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xC5\x82\xB7\x81\x42\x88\xD9\x82"
     "\xC8\x82\xE9\x96\xBC\x91\x4F\x82\xF0\x8E\x77\x92\xE8\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3"
     "\x82\xA2",
     u8"%s: この実行の別の出力 %s と同じファイルです。異なる名前を指定してください"},
    "%s: is also %s, another output of this run; give names that differ"};

// An --out ending in .cue for a disc without a cue sheet (the out, the disc, a name to give).
inline constexpr MessageText cue_of_no_sheet = {
    {"--out %s: "
     "\x83\x4C\x83\x85\x81\x5B\x83\x56\x81\x5B\x83\x67\x82\xCC\x96\xBC\x91\x4F\x82\xC5\x82\xB7\x82"
     "\xAA\x81\x41%s "
     "\x82\xC9\x82\xCD\x83\x4C\x83\x85\x81\x5B\x83\x56\x81\x5B\x83\x67\x82\xAA\x82\xA0\x82\xE8\x82"
     "\xDC\x82\xB9\x82\xF1\x81\x42\x83\x43\x83\x81\x81\x5B\x83\x57\x82\xCC\x96\xBC\x91\x4F\x81\x69%"
     "s\x81\x6A\x82\xF0\x8E\x77\x92\xE8\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2",
     u8"--out %s: キューシートの名前ですが、%s "
     u8"にはキューシートがありません。イメージの名前（%s）を指定してください"},
    "--out %s: names a cue sheet, but %s has none; give the image's name (%s)"};

// How an input read from standard input is named.
inline constexpr MessageText standard_input_text = {
    {"\x95\x57\x8F\x80\x93\xFC\x97\xCD", u8"標準入力"}, "standard input"};

// --patch for a folder disc.
inline constexpr MessageText patch_of_a_folder = {
    {"--patch %s: \x83\x70\x83\x62\x83\x60\x82\xCD\x83\x66\x83\x42\x83\x58"
     "\x83\x4E\x83\x43\x83\x81\x81\x5B\x83\x57\x82\xC9\x82\xBE\x82\xAF\x8D\xEC"
     "\x82\xEA\x82\xDC\x82\xB7\x81\x42\x83\x74\x83\x48\x83\x8B\x83\x5F\x82\xC9"
     "\x82\xCD --out \x82\xF0\x8E\x77\x92\xE8\x82\xB5\x82\xC4\x82\xAD\x82\xBE"
     "\x82\xB3\x82\xA2",
     u8"--patch %s: パッチはディスクイメージにだけ作れます。フォルダには --out を指定してください"},
    "--patch %s: patches are made for disc images; for a folder give --out"};

// The last line of a refused rebuild.
inline constexpr MessageText nothing_written = {
    {"\x89\xBD\x82\xE0\x8F\x91\x82\xAB\x8D\x9E\x82\xF1\x82\xC5\x82\xA2\x82\xDC"
     "\x82\xB9\x82\xF1",
     u8"何も書き込んでいません"},
    "nothing written"};

// --rebuild --list when no picture was edited.
inline constexpr MessageText nothing_would_change = {
    {"\x95\xCF\x82\xED\x82\xE9\x82\xC6\x82\xB1\x82\xEB\x82\xCD\x82\xA0\x82\xE8"
     "\x82\xDC\x82\xB9\x82\xF1\n",
     u8"変わるところはありません\n"},
    "nothing would change\n"};

// --rebuild when no picture was edited.
inline constexpr MessageText nothing_changed = {
    {"\x95\xCF\x82\xED\x82\xE9\x82\xC6\x82\xB1\x82\xEB\x82\xCD\x82\xA0\x82\xE8"
     "\x82\xDC\x82\xB9\x82\xF1\x81\x42\x83\x66\x83\x42\x83\x58\x83\x4E\x82\xCC"
     "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x82\xBB\x82\xCC\x82\xDC\x82\xDC"
     "\x8E\xCA\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n",
     u8"変わるところはありません。ディスクのファイルをそのまま写しました\n"},
    "nothing changed: the disc's files copied as they are\n"};

// The patch written, with its sector count.
inline constexpr MessageText patch_written = {
    {"patch > %s\x81\x69%s \x83\x5A\x83\x4E\x83\x5E\x81\x6A\n", u8"patch > %s（%s セクタ）\n"},
    "patch > %s (%s sectors)\n"};

// The new image written, with the sectors rewritten in it.
inline constexpr MessageText image_written = {
    {"rebuilt > %s\x81\x69%s \x83\x5A\x83\x4E\x83\x5E\x82\xF0\x8F\x91\x82\xAB"
     "\x8A\xB7\x82\xA6\x82\xDC\x82\xB5\x82\xBD\x81\x6A\n",
     u8"rebuilt > %s（%s セクタを書き換えました）\n"},
    "rebuilt > %s (%s sectors rewritten)\n"};

// A stream command's input past the compressor's limit, refused unread.
inline constexpr MessageText too_large_text = {
    {"%s: 1 GiB\x81\x69"
     "1,073,741,824 \x83\x6F\x83\x43\x83\x67\x81\x6A"
     "\x82\xE6\x82\xE8\x91\xE5\x82\xAB\x82\xC8\x83\x74\x83\x40\x83\x43\x83\x8B"
     "\x82\xC5\x82\xB7\x81\x42\x83\x58\x83\x67\x83\x8A\x81\x5B\x83\x80\x82\xC9"
     "\x8E\xFB\x82\xDC\x82\xE9\x91\xE5\x82\xAB\x82\xB3\x82\xF0\x92\xB4\x82\xA6"
     "\x82\xE9\x82\xBD\x82\xDF\x81\x41\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xDC"
     "\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD",
     u8"%s: 1 GiB（1,073,741,824 "
     u8"バイト）より大きなファイルです。ストリームに収まる大きさを超えるため、読み込みませんでし"
     u8"た"},
    "%s: larger than 1 GiB (1,073,741,824 bytes), the most a stream holds; nothing read"};

// --fit below the shortest stream (the file, the length, the shortest).
inline constexpr MessageText fit_below = {
    {"%s: \x82\xBF\x82\xE5\x82\xA4\x82\xC7 %s \x83\x6F\x83\x43\x83\x67\x82\xCC"
     "\x83\x58\x83\x67\x83\x8A\x81\x5B\x83\x80\x82\xC9\x82\xCD\x8E\xFB\x82\xDC"
     "\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81\x42\x8D\xC5\x92\x5A\x82\xCD "
     "%s \x83\x6F\x83\x43\x83\x67\x82\xC5\x82\xB7",
     u8"%s: ちょうど %s バイトのストリームには収まりません。最短は %s バイトです"},
    "%s: no stream of exactly %s bytes holds it: the shortest is %s bytes"};

// --fit past the longest stream (the file, the length, the longest, the shortest).
inline constexpr MessageText fit_above = {
    {"%s: \x82\xBF\x82\xE5\x82\xA4\x82\xC7 %s \x83\x6F\x83\x43\x83\x67\x82\xCC"
     "\x83\x58\x83\x67\x83\x8A\x81\x5B\x83\x80\x82\xC9\x82\xCD\x8E\xFB\x82\xDC"
     "\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81\x42\x8D\xC5\x92\xB7\x82\xCD "
     "%s \x83\x6F\x83\x43\x83\x67\x82\xC5\x82\xB7\x81\x69\x8D\xC5\x92\x5A"
     "\x82\xCD %s\x81\x6A",
     u8"%s: ちょうど %s バイトのストリームには収まりません。最長は %s バイトです（最短は %s）"},
    "%s: no stream of exactly %s bytes holds it: the longest is %s bytes (the shortest %s)"};

// --fit in the gaps just below the longest (the file, the length, the shortest, the longest).
inline constexpr MessageText fit_near_longest = {
    {"%s: \x82\xBF\x82\xE5\x82\xA4\x82\xC7 %s \x83\x6F\x83\x43\x83\x67\x82\xCC"
     "\x83\x58\x83\x67\x83\x8A\x81\x5B\x83\x80\x82\xC9\x82\xCD\x8E\xFB\x82\xDC"
     "\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81\x42\x8D\xC5\x92\x5A\x82\xCD "
     "%s \x83\x6F\x83\x43\x83\x67\x81\x41\x8D\xC5\x92\xB7\x82\xCD %s \x83\x6F"
     "\x83\x43\x83\x67\x82\xC5\x81\x41\x8D\xC5\x92\xB7\x82\xCC\x82\xB7\x82\xAE"
     "\x89\xBA\x82\xC9\x82\xCD\x8D\xEC\x82\xEA\x82\xC8\x82\xA2\x92\xB7\x82\xB3"
     "\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7",
     u8"%s: ちょうど %s バイトのストリームには収まりません。最短は %s バイト、最長は %s "
     u8"バイトで、最長のすぐ下には作れない長さがあります"},
    "%s: no stream of exactly %s bytes holds it: the shortest is %s bytes, the longest %s, and "
    "some lengths just below the longest cannot be made"};

// --fit of a length no stream has between the two (the file, the length, the shortest, the
// longest).
inline constexpr MessageText fit_gap = {
    {"%s: \x82\xBF\x82\xE5\x82\xA4\x82\xC7 %s \x83\x6F\x83\x43\x83\x67\x82\xCC"
     "\x83\x58\x83\x67\x83\x8A\x81\x5B\x83\x80\x82\xCD\x8D\xEC\x82\xEA\x82\xDC"
     "\x82\xB9\x82\xF1\x81\x69\x8D\xC5\x92\x5A\x82\xCD %s \x83\x6F\x83\x43"
     "\x83\x67\x81\x41\x8D\xC5\x92\xB7\x82\xCD %s\x81\x6A\x81\x42\x8B\xDF"
     "\x82\xA2\x92\xB7\x82\xB3\x82\xC8\x82\xE7\x8D\xEC\x82\xEA\x82\xDC\x82\xB7",
     u8"%s: ちょうど %s バイトのストリームは作れません（最短は %s バイト、最長は "
     u8"%s）。近い長さなら作れます"},
    "%s: no stream of exactly %s bytes can be made (the shortest is %s bytes, the longest %s); a "
    "length near it can"};

// A file of the pictures folder that is no picture of the disc (the file and why).
inline constexpr MessageText passed_over_text = {{"\x91\xCE\x8F\xDB\x8A\x4F: %s", u8"対象外: %s"},
                                                 "passed over: %s"};

// --nearest: the title's pixels that took the nearest palette colour (the picture, the count).
inline constexpr MessageText took_nearest = {
    {"%s: \x83\x70\x83\x8C\x83\x62\x83\x67\x82\xC9\x82\xC8\x82\xA2\x90\x46"
     "\x82\xCC %s \x83\x73\x83\x4E\x83\x5A\x83\x8B\x82\xF0\x8D\xC5\x82\xE0"
     "\x8B\xDF\x82\xA2\x90\x46\x82\xC9\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x69"
     "--nearest\x81\x6A",
     u8"%s: パレットにない色の %s ピクセルを最も近い色にしました（--nearest）"},
    "%s: %s pixels of no palette colour took the nearest one (--nearest)"};

// The compressor's memory ran out.
inline constexpr MessageText no_memory_to_compress = {
    {"%s: \x88\xB3\x8F\x6B\x82\xB7\x82\xE9\x82\xBD\x82\xDF\x82\xCC\x83\x81"
     "\x83\x82\x83\x8A\x82\xAA\x8A\x6D\x95\xDB\x82\xC5\x82\xAB\x82\xDC\x82\xB9"
     "\x82\xF1",
     u8"%s: 圧縮するためのメモリが確保できません"},
    "%s: memory cannot be obtained to compress it"};

// The compressor refused the input.
inline constexpr MessageText cannot_compress = {
    {"%s: \x88\xB3\x8F\x6B\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1", u8"%s: 圧縮できません"},
    "%s: cannot be compressed"};

// --offset at or past the end of the file (the file, the offset, its size).
inline constexpr MessageText past_the_end = {
    {"%s: \x83\x49\x83\x74\x83\x5A\x83\x62\x83\x67 %s \x82\xCD\x83\x74\x83\x40"
     "\x83\x43\x83\x8B\x82\xCC\x8F\x49\x82\xED\x82\xE8\x81\x69%s \x83\x6F"
     "\x83\x43\x83\x67\x81\x6A\x82\xF0\x89\x7A\x82\xA6\x82\xC4\x82\xA2\x82\xDC"
     "\x82\xB7",
     u8"%s: オフセット %s はファイルの終わり（%s バイト）を越えています"},
    "%s: offset %s is past the end (%s bytes)"};

// The scanner refused the stream (the file, the offset, why).
inline constexpr MessageText no_stream = {
    {"%s: \x83\x49\x83\x74\x83\x5A\x83\x62\x83\x67 %s \x82\xC9\x83\x58\x83\x67"
     "\x83\x8A\x81\x5B\x83\x80\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1"
     ": %s",
     u8"%s: オフセット %s にストリームがありません: %s"},
    "%s: no stream at offset %s: %s"};

// Why: a copy before the start (the status's words).
inline constexpr MessageText reason_reference = {
    {"%s\x81\x69\x83\x52\x83\x73\x81\x5B\x82\xAA\x83\x58\x83\x67\x83\x8A"
     "\x81\x5B\x83\x80\x82\xCC\x90\xE6\x93\xAA\x82\xE6\x82\xE8\x91\x4F\x82\xF0"
     "\x8E\x77\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81\x6A",
     u8"%s（コピーがストリームの先頭より前を指しています）"},
    "a copy reaches back before the stream's start (%s)"};

// Why: past the end or the size bound (the status's words).
inline constexpr MessageText reason_overrun = {
    {"%s\x81\x69\x83\x58\x83\x67\x83\x8A\x81\x5B\x83\x80\x82\xAA\x83\x74"
     "\x83\x40\x83\x43\x83\x8B\x82\xCC\x8F\x49\x82\xED\x82\xE8\x82\xA9\x83\x54"
     "\x83\x43\x83\x59\x82\xCC\x8F\xE3\x8C\xC0\x82\xF0\x89\x7A\x82\xA6\x82\xC4"
     "\x82\xA2\x82\xDC\x82\xB7\x81\x6A",
     u8"%s（ストリームがファイルの終わりかサイズの上限を越えています）"},
    "the stream runs past the end of the file or past its size bound (%s)"};

// Why: the scanner was called wrongly.
inline constexpr MessageText reason_argument = {
    {"\x95\x73\x90\xB3\x82\xC8\x88\xF8\x90\x94\x82\xC5\x82\xB7", u8"不正な引数です"},
    "an invalid argument"};

// Why: anything else.
inline constexpr MessageText reason_no_stream = {
    {"\x83\x58\x83\x67\x83\x8A\x81\x5B\x83\x80\x82\xC5\x82\xCD\x82\xA0\x82\xE8"
     "\x82\xDC\x82\xB9\x82\xF1",
     u8"ストリームではありません"},
    "not a stream"};

// The end of a run started by a disc dropped on the program (the folder).
inline constexpr MessageText dropped = {
    {"\n\x89\xE6\x91\x9C\x82\xCD %s \x82\xC9\x82\xA0\x82\xE8\x82\xDC\x82\xB7"
     "\x81\x42\nEnter \x83\x4C\x81\x5B\x82\xF0\x89\x9F\x82\xB7\x82\xC6\x82\xB1"
     "\x82\xCC\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x82\xF0\x95\xC2\x82\xB6"
     "\x82\xDC\x82\xB7\x81\x42\n",
     u8"\n画像は %s にあります。\nEnter キーを押すとこのウィンドウを閉じます。\n"},
    "\nThe pictures are in %s\nPress Enter to close this window.\n"};

// A drive letter that names no drive of the system (Windows), said once.
inline constexpr MessageText no_drive = {
    {"Error!  \x83\x68\x83\x89\x83\x43\x83\x75 %s: \x82\xCD\x82\xA0\x82\xE8"
     "\x82\xDC\x82\xB9\x82\xF1\x81\x42\n",
     u8"Error!  ドライブ %s: はありません。\n"},
    "Error: no drive %s:\n"};

// The end of a drop whose pictures went into the user's Pictures folder (a
// drive's root, a CD, a place that cannot take a new folder).
inline constexpr MessageText dropped_in_pictures = {
    {"\n\x89\xE6\x91\x9C\x82\xCD\x83\x73\x83\x4E\x83\x60\x83\x83 \x83\x74"
     "\x83\x48\x83\x8B\x83\x5F\x81\x5B\x82\xCC %s \x82\xC9\x82\xA0\x82\xE8"
     "\x82\xDC\x82\xB7\x81\x42\nEnter \x83\x4C\x81\x5B\x82\xF0\x89\x9F\x82"
     "\xB7\x82\xC6\x82\xB1\x82\xCC\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45"
     "\x82\xF0\x95\xC2\x82\xB6\x82\xDC\x82\xB7\x81\x42\n",
     u8"\n画像はピクチャ フォルダーの %s にあります。\nEnter "
     u8"キーを押すとこのウィンドウを閉じます。\n"},
    "\nThe pictures are in your Pictures folder: %s\nPress Enter to close this window.\n"};

// The end of a drop that wrote no picture.
inline constexpr MessageText dropped_nothing = {
    {"\n\x89\xE6\x91\x9C\x82\xCD\x8F\x91\x82\xAB\x8D\x9E\x82\xDC\x82\xEA\x82"
     "\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81\x42\nEnter \x83\x4C"
     "\x81\x5B\x82\xF0\x89\x9F\x82\xB7\x82\xC6\x82\xB1\x82\xCC\x83\x45\x83"
     "\x42\x83\x93\x83\x68\x83\x45\x82\xF0\x95\xC2\x82\xB6\x82\xDC\x82\xB7"
     "\x81\x42\n",
     u8"\n画像は書き込まれませんでした。\nEnter キーを押すとこのウィンドウを閉じます。\n"},
    "\nNo picture was written.\nPress Enter to close this window.\n"};

// A dropped file that is no disc.
inline constexpr MessageText dropped_no_disc = {
    {"\n%s \x82\xCD\x83\x66\x83\x42\x83\x58\x83\x4E\x83\x43\x83\x81\x81\x5B"
     "\x83\x57\x81\x69.iso\x81\x41.bin\x81\x41.cue\x81\x6A\x82\xC5\x82\xE0"
     "\x83\x66\x83\x42\x83\x58\x83\x4E\x82\xCC\x83\x74\x83\x40\x83\x43\x83"
     "\x8B\x82\xCC\x83\x74\x83\x48\x83\x8B\x83\x5F\x81\x5B\x82\xC5\x82\xE0"
     "\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81\x42\nEnter \x83\x4C\x81"
     "\x5B\x82\xF0\x89\x9F\x82\xB7\x82\xC6\x82\xB1\x82\xCC\x83\x45\x83\x42"
     "\x83\x93\x83\x68\x83\x45\x82\xF0\x95\xC2\x82\xB6\x82\xDC\x82\xB7\x81"
     "\x42\n",
     u8"\n%s "
     u8"はディスクイメージ（.iso、.bin、."
     u8"cue）でもディスクのファイルのフォルダーでもありません。\nEnter "
     u8"キーを押すとこのウィンドウを閉じます。\n"},
    "\n%s is no disc image (.iso, .bin, .cue) and no folder of the disc's files.\nPress Enter to "
    "close this window.\n"};

// The end of the program double-clicked, before it waits for Enter.
inline constexpr MessageText double_clicked = {
    {"\nEnter \x83\x4C\x81\x5B\x82\xF0\x89\x9F\x82\xB7\x82\xC6\x82\xB1\x82"
     "\xCC\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x82\xF0\x95\xC2\x82\xB6"
     "\x82\xDC\x82\xB7\x81\x42\n",
     u8"\nEnter キーを押すとこのウィンドウを閉じます。\n"},
    "\nPress Enter to close this window.\n"};
// A file to read (or --apply's output) is a folder: as the user named it.
inline constexpr MessageText input_folder = {
    {"%s: \x83\x74\x83\x40\x83\x43\x83\x8B\x82\xC5\x82\xCD\x82\xC8\x82\xAD"
     "\x83\x74\x83\x48\x83\x8B\x83\x5F\x82\xC5\x82\xB7",
     u8"%s: ファイルではなくフォルダです"},
    "%s: a folder, not a file"};

// ... or a device, a FIFO or the like.
inline constexpr MessageText input_not_file = {
    {"%s: \x92\xCA\x8F\xED\x82\xCC\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xC5"
     "\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1",
     u8"%s: 通常のファイルではありません"},
    "%s: not a regular file"};

// --apply's output is its image, by another name or none.
inline constexpr MessageText apply_out_image = {
    {"-o %s: \x83\x43\x83\x81\x81\x5B\x83\x57\x82\xBB\x82\xCC\x82\xE0\x82\xCC"
     "\x82\xC5\x82\xB7\x81\x42\x83\x70\x83\x62\x83\x60\x82\xF0\x93\x96\x82\xC4"
     "\x82\xBD\x83\x43\x83\x81\x81\x5B\x83\x57\x82\xC9\x82\xCD\x90\x56\x82\xB5"
     "\x82\xA2\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x8E\x77\x92\xE8\x82\xB5"
     "\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2",
     u8"-o %s: イメージそのものです。パッチを当てたイメージには新しいファイルを指定してください"},
    "-o %s: is the image itself; give a new file for the patched image"};

// --apply's output is its patch.
inline constexpr MessageText apply_out_patch = {
    {"-o %s: \x83\x70\x83\x62\x83\x60\x82\xBB\x82\xCC\x82\xE0\x82\xCC\x82\xC5"
     "\x82\xB7\x81\x42\x83\x70\x83\x62\x83\x60\x82\xF0\x93\x96\x82\xC4\x82\xBD"
     "\x83\x43\x83\x81\x81\x5B\x83\x57\x82\xC9\x82\xCD\x90\x56\x82\xB5\x82\xA2"
     "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x8E\x77\x92\xE8\x82\xB5\x82\xC4"
     "\x82\xAD\x82\xBE\x82\xB3\x82\xA2",
     u8"-o %s: パッチそのものです。パッチを当てたイメージには新しいファイルを指定してください"},
    "-o %s: is the patch itself; give a new file for the patched image"};

// A cue sheet given as the image (the sheet, the image it names).
inline constexpr MessageText apply_cue_sheet = {
    {"%s: \x83\x4C\x83\x85\x81\x5B\x83\x56\x81\x5B\x83\x67\x82\xC5\x82\xB7\x81"
     "\x42\x83\x70\x83\x62\x83\x60\x82\xCD\x82\xBB\x82\xEA\x82\xAA\x8E\x77\x82"
     "\xB7\x83\x43\x83\x81\x81\x5B\x83\x57\x83\x74\x83\x40\x83\x43\x83\x8B\x82"
     "\xC9\x93\x96\x82\xC4\x82\xDC\x82\xB7: --disc %s",
     u8"%s: キューシートです。パッチはそれが指すイメージファイルに当てます: --disc %s"},
    "%s: a cue sheet; the patch is for the image file it names: --disc %s"};

// The image is not the patch's source (the image, the patch, the decoder's words).
inline constexpr MessageText apply_wrong_image = {
    {"%s: %s \x82\xCC\x8D\xEC\x90\xAC\x8C\xB3\x82\xCC\x83\x43\x83\x81\x81\x5B"
     "\x83\x57\x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81\x69"
     "%s\x81\x6A",
     u8"%s: %s の作成元のイメージではありません（%s）"},
    "%s: not the image %s was made for (%s)"};

// The patched image written (the file, its bytes).
inline constexpr MessageText patched = {
    {"patched > %s\x81\x69%s \x83\x6F\x83\x43\x83\x67\x81\x6A\n", u8"patched > %s（%s バイト）\n"},
    "patched > %s (%s bytes)\n"};

// The same, every window's checksum having held.
inline constexpr MessageText patched_checked = {
    {"patched > %s\x81\x69%s \x83\x6F\x83\x43\x83\x67\x81\x41\x83\x60\x83\x46"
     "\x83\x62\x83\x4E\x83\x54\x83\x80\x8A\x6D\x94\x46\x8D\xCF\x82\xDD\x81\x6A"
     "\n",
     u8"patched > %s（%s バイト、チェックサム確認済み）\n"},
    "patched > %s (%s bytes, checksums checked)\n"};

// -n and an output that is there: kept (the file).
inline constexpr MessageText patched_kept = {
    {"kept > %s\x81\x69\x8A\xF9\x82\xC9\x82\xA0\x82\xE9\x82\xBD\x82\xDF\x92"
     "\x75\x82\xAB\x8A\xB7\x82\xA6\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82"
     "\xBD\x81\x6A\n",
     u8"kept > %s（既にあるため置き換えませんでした）\n"},
    "kept > %s (already there, not replaced)\n"};

// Every text above, for the test that holds their forms together.
inline constexpr const MessageText* all_texts[] = {
    &summary,
    &files_summary,
    &staff_skipped,
    &list_comma,
    &not_on_the_disc,
    &current_folder,
    &no_disc_files,
    &out_not_made,
    &file_in_the_way,
    &standard_output,
    &memory_text,
    &no_picture_folder,
    &out_folder_not_made,
    &output_is_input,
    &folder_file_is_input,
    &out_in_input_folder,
    &outputs_are_one,
    &cue_of_no_sheet,
    &standard_input_text,
    &patch_of_a_folder,
    &nothing_written,
    &nothing_would_change,
    &nothing_changed,
    &patch_written,
    &image_written,
    &too_large_text,
    &no_memory_to_compress,
    &cannot_compress,
    &past_the_end,
    &no_stream,
    &reason_reference,
    &reason_overrun,
    &reason_argument,
    &reason_no_stream,
    &dropped,
    &no_drive,
    &dropped_in_pictures,
    &dropped_nothing,
    &dropped_no_disc,
    &double_clicked,
    &input_folder,
    &input_not_file,
    &apply_out_image,
    &apply_out_patch,
    &apply_cue_sheet,
    &apply_wrong_image,
    &patched,
    &patched_checked,
    &patched_kept,
    &fit_below,
    &fit_above,
    &fit_near_longest,
    &fit_gap,
    &passed_over_text,
    &took_nearest,
};

} // namespace veltharion::texts
