// Where the pictures of a disc dropped on the program in Explorer go, and
// the user's own folders behind that choice (Windows; elsewhere a drop is
// no way to start the program, and the answers are the plain ones).
#pragma once

#include <string>

namespace veltharion {

struct DropDestination {
    std::string folder;
    bool made = false;        // made here: removed again when it stays empty
    bool in_pictures = false; // the user's Pictures folder, not beside the disc
};

// Where the pictures of the dropped `disc` go: a new folder beside it, named
// after it ("D:\games\disc.iso" gives "D:\games\disc"). A drive's root, a CD
// and a place that cannot take a new folder (read-only) get that folder in
// the user's Pictures instead, under the disc's name: nothing is ever
// written onto the disc. The folder is made (`made` tells whether by this
// call); when it can be made nowhere, the one beside the disc is named and
// the run says why it cannot be made.
[[nodiscard]] DropDestination drop_destination(const std::string& disc);

// Whether `folder` holds a file, at any depth.
[[nodiscard]] bool holds_a_file(const std::string& folder);

// Removes `folder` when it is empty; anything else stays.
void remove_empty_folder(const std::string& folder);

} // namespace veltharion
