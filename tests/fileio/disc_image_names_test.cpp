// Which entry answers to a name inside an image or a disc folder.
#include "disc_image_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(ImageNames, VersionSuffixes) {
    EXPECT_EQ(veltharion::without_version("STAFFA.DAT;1"), "STAFFA.DAT");
    EXPECT_EQ(veltharion::without_version("STAFFA.DAT;12"), "STAFFA.DAT");
    EXPECT_EQ(veltharion::without_version("README.;1"), "README");
    EXPECT_EQ(veltharion::without_version("STAFFA.DAT"), "STAFFA.DAT");
    EXPECT_EQ(veltharion::without_version("A;B"), "A;B");
    EXPECT_EQ(veltharion::without_version(".;1"), ".");
}

TEST(ImageNames, PickTheEntryThatStandsForTheName) {
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        std::optional<std::string> picked;
    };
    const Case cases[] = {
        {"STAFFA.DAT", {"TITLE.PRG;1", "STAFFA.DAT;1"}, "STAFFA.DAT;1"},
        {"STAFFA.DAT", {"staffa.dat;1"}, "staffa.dat;1"},
        {"staffa.dat", {"STAFFA.DAT"}, "STAFFA.DAT"},
        // Asked with the suffix, found without it, or with another version.
        {"STAFFA.DAT;1", {"staffa.dat"}, "staffa.dat"},
        {"STAFFA.DAT;1", {"STAFFA.DAT;2"}, "STAFFA.DAT;2"},
        {"README", {"README.;1"}, "README.;1"},
        // The host-folder rule decides first: exact case, then no suffix.
        {"STAFFA.DAT", {"staffa.dat", "STAFFA.DAT;1"}, "STAFFA.DAT;1"},
        {"STAFFA.DAT", {"staffa.dat;1", "Staffa.dat"}, "Staffa.dat"},
        {"STAFFA.DAT", {"STAFFA.DAT;3", "STAFFA.DAT;2"}, "STAFFA.DAT;2"},
        {"STAFFA.DAT", {"STAFFA.DA", "STAFFA.DAT.BAK", "XSTAFFA.DAT"}, std::nullopt},
        {"STAFFA.DAT", {}, std::nullopt},
        {";1", {";2", ""}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(veltharion::pick_image_entry(c.name, c.entries), c.picked);
    }
}

} // namespace
