// Where drive-root paths lead on this host: the form, the folder, the entry.
#include "disc_path.h"
#include "env_guard.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using veltharion::test::EnvGuard;
using veltharion::test::TempDir;

// Follows a drive-root path such as Q:\STAFFA.DAT stage by stage: splitting it into letter and
// name, turning the letter into a folder, choosing an entry from a listing, then the whole route
// over temporary folders on disk. The early tests give one stage plain values, so a failure there
// helps explain failures further down. The folder for a letter can come from an environment
// variable, which is state of the whole process, so the EnvGuard that sets it has to outlive the
// calls relying on it.
struct SplitCase {
    const char* path;
    std::optional<char> letter; // nullopt: not a drive-root path
    const char* name;
};

TEST(SplitDrivePath, TakesLetterColonBackslashAndOneName) {
    // The hex escape in the 0x82 row ends at the colon, which is no hex digit, so that path starts
    // with a single byte outside the ASCII letters. A version suffix such as ;1 stays part of the
    // name.
    const SplitCase cases[] = {
        {"Q:\\STAFFA.DAT", 'Q', "STAFFA.DAT"},
        {"q:\\staffa.dat", 'q', "staffa.dat"},
        {"a:\\X", 'a', "X"},
        {"Z:\\STAFFA.DAT;1", 'Z', "STAFFA.DAT;1"},
        {"Q:\\", std::nullopt, nullptr},
        {"Q:STAFFA.DAT", std::nullopt, nullptr},
        {"Q:/STAFFA.DAT", std::nullopt, nullptr},
        {"1:\\STAFFA.DAT", std::nullopt, nullptr},
        {"\x82:\\STAFFA.DAT", std::nullopt, nullptr},
        {"QQ:\\STAFFA.DAT", std::nullopt, nullptr},
        {"Q:\\SUB\\STAFFA.DAT", std::nullopt, nullptr},
        {"Q:\\sub/STAFFA.DAT", std::nullopt, nullptr},
        {"Q:\\..", std::nullopt, nullptr},
        {"Q:\\.", std::nullopt, nullptr},
        {"STAFFA.DAT", std::nullopt, nullptr},
        {"/mnt/q/STAFFA.DAT", std::nullopt, nullptr},
        {"", std::nullopt, nullptr},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.path);
        const auto drive = veltharion::split_drive_path(c.path);
        // Stops the test on a mismatch, because the block below dereferences c.letter whenever a
        // drive came back.
        ASSERT_EQ(drive.has_value(), c.letter.has_value());
        if (drive) {
            // The letter keeps the case it was typed in; folding q and Q together is left to
            // drive_folder.
            EXPECT_EQ(drive->letter, *c.letter);
            EXPECT_EQ(drive->name, c.name);
        }
    }
}

TEST(DriveFolder, VariableOfTheUpperCaseLetterElseMnt) {
    // Stays set for the whole test, so a lookup under the letter as typed would show up as
    // /ignored.
    const EnvGuard lower("VELTHARION_DRIVE_q", "/ignored");
    {
        const EnvGuard unset("VELTHARION_DRIVE_Q", nullptr);
        EXPECT_EQ(veltharion::drive_folder('Q'), "/mnt/q");
        EXPECT_EQ(veltharion::drive_folder('q'), "/mnt/q");
    }
    {
        // An empty value counts as unset; taken literally it would give an empty folder name.
        const EnvGuard empty("VELTHARION_DRIVE_Q", "");
        EXPECT_EQ(veltharion::drive_folder('q'), "/mnt/q");
    }
    {
        const EnvGuard set("VELTHARION_DRIVE_Q", "/srv/disc one");
        EXPECT_EQ(veltharion::drive_folder('Q'), "/srv/disc one");
        EXPECT_EQ(veltharion::drive_folder('q'), "/srv/disc one");
        EXPECT_EQ(veltharion::drive_folder('R'), "/mnt/r");
    }
}

struct PickCase {
    const char* why;
    std::vector<std::string> entries;
    std::optional<std::string> picked;
};

TEST(PickDiscEntry, CaseInsensitiveWithOrWithoutVersionInAFixedOrder) {
    // The last three rows fix the ranking. Matching case wins even with a suffix, so STAFFA.DAT;1
    // beats staffa.dat; next, a name without a suffix wins; last, the lower byte decides, S (0x53)
    // coming before s (0x73).
    const PickCase cases[] = {
        {"exact", {"TITLE.PRG", "STAFFA.DAT"}, "STAFFA.DAT"},
        {"lower case", {"title.prg", "staffa.dat"}, "staffa.dat"},
        {"version suffix", {"STAFFA.DAT;1"}, "STAFFA.DAT;1"},
        {"both", {"staffa.dat;1"}, "staffa.dat;1"},
        {"no match",
         {"STAFFA.DA", "STAFFA.DAT;2", "STAFFA.DAT;1;1", "XSTAFFA.DAT", "STAFFB.DAT"},
         std::nullopt},
        {"empty folder", {}, std::nullopt},
        {"exact case first", {"staffa.dat", "STAFFA.DAT;1"}, "STAFFA.DAT;1"},
        {"then no suffix", {"staffa.dat;1", "Staffa.dat"}, "Staffa.dat"},
        {"then byte order", {"staffa.dat", "sTaffa.dat", "Staffa.dat"}, "Staffa.dat"},
    };
    for (const PickCase& c : cases) {
        SCOPED_TRACE(c.why);
        // The listing order of a folder must not matter.
        std::vector<std::string> entries = c.entries;
        // next_permutation returns false after the last order in sorting sequence, so only a
        // sorted start reaches them all: 6 orders for three names, 120 for the five of the
        // no-match row. The empty list still gets its one check, since the loop tests at the end.
        std::sort(entries.begin(), entries.end());
        do {
            EXPECT_EQ(veltharion::pick_disc_entry("STAFFA.DAT", entries), c.picked);
        } while (std::next_permutation(entries.begin(), entries.end()));
    }
}

struct ResolveCase {
    const char* path;
    std::vector<const char*> files; // in the drive folder
    // Where no file matches, this is the name exactly as asked for.
    const char* resolved;           // relative to the drive folder
};

// On Windows the same path whichever separators and letter case it was
// written with (the system takes both, and names differing only in case are
// one file); elsewhere the bytes themselves.
std::string normal(const std::string& path) {
#ifdef _WIN32
    std::string text = std::filesystem::path(path).lexically_normal().string();
    // Shifts only A to Z, by 32 (Q, 81, becomes q, 113), and leaves other bytes alone whatever the
    // locale.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return text;
#else
    return path;
#endif
}

TEST(ResolveDrivePath, FindsTheFileInTheDriveFolder) {
    const ResolveCase cases[] = {
#ifndef _WIN32 // names differing only in case are one file there
        {"Q:\\STAFFA.DAT", {"STAFFA.DAT", "staffa.dat"}, "STAFFA.DAT"},
#endif
        {"Q:\\STAFFA.DAT", {"staffa.dat"}, "staffa.dat"},
        {"q:\\STAFFA.DAT", {"STAFFA.DAT;1"}, "STAFFA.DAT;1"},
        {"q:\\title.prg", {"TITLE.PRG;1", "STAFFA.DAT"}, "TITLE.PRG;1"},
        {"Q:\\STAFFA.DAT", {"STAFFB.DAT"}, "STAFFA.DAT"},
        {"Q:\\STAFFA.DAT", {}, "STAFFA.DAT"},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(c.path);
        // A new folder for each row keeps files of an earlier row from satisfying a later one.
        const TempDir disc;
        for (const char* file : c.files) {
            disc.write(file, "x");
        }
        const EnvGuard drive("VELTHARION_DRIVE_Q", disc.path().string().c_str());
        EXPECT_EQ(normal(veltharion::resolve_drive_path(c.path).value()),
                  normal(disc / c.resolved));
    }
}

TEST(ResolveDrivePath, JoinsFolderAndNameWithOneSlash) {
    const TempDir disc;
    // The folder already ends in a slash here. Off Windows the comparison is byte for byte, so a
    // doubled slash would fail it.
    const EnvGuard drive("VELTHARION_DRIVE_Q", (disc.path().string() + "/").c_str());
    EXPECT_EQ(normal(veltharion::resolve_drive_path("Q:\\STAFFA.DAT").value()),
              normal(disc / "STAFFA.DAT"));
}

TEST(ResolveDrivePath, MissingFolderGivesTheExactPath) {
    // With no folder to list there is no entry to match, and the name keeps the case it was asked
    // in.
    const EnvGuard drive("VELTHARION_DRIVE_Q", "/nonexistent/veltharion/disc");
    EXPECT_EQ(veltharion::resolve_drive_path("Q:\\STAFFA.DAT"),
              "/nonexistent/veltharion/disc/STAFFA.DAT");
}

TEST(ResolveDrivePath, DefaultsToMntOfTheLowerCaseLetter) {
    const EnvGuard unset("VELTHARION_DRIVE_Y", nullptr);
    // A real folder here could hold the file in another case or with a suffix, which would change
    // the expected result.
    if (std::filesystem::exists("/mnt/y")) {
        GTEST_SKIP() << "/mnt/y exists on this machine";
    }
    EXPECT_EQ(veltharion::resolve_drive_path("Y:\\STAFFA.DAT"), "/mnt/y/STAFFA.DAT");
    EXPECT_EQ(veltharion::resolve_drive_path("y:\\STAFFA.DAT"), "/mnt/y/STAFFA.DAT");
}

TEST(HostPath, OtherPathsStandAsGiven) {
    // The two functions differ for a path without a drive root: this one answers nullopt, while
    // host_path hands the text back unchanged.
    EXPECT_EQ(veltharion::resolve_drive_path("STAFFA.DAT"), std::nullopt);
    for (const char* path : {"STAFFA.DAT", "/tmp/STAFFA.DAT", "Q:\\SUB\\STAFFA.DAT", "Q:"}) {
        EXPECT_EQ(veltharion::host_path(path), path);
    }
    const EnvGuard drive("VELTHARION_DRIVE_Q", "/discs/q");
    EXPECT_EQ(veltharion::host_path("Q:\\STAFFA.DAT"), "/discs/q/STAFFA.DAT");
}

} // namespace
