// What the runs find, told to whoever listens (the --list report). The runs
// do the same whether anyone listens or not.
#pragma once

#include <cstdint>

namespace veltharion {

// What a stream that check_prs accepted becomes.
enum class StreamUse : std::uint8_t {
    leading,    // a leading stream of a .DAT file: counted, not decoded
    screen,     // a full screen: the picture named with it
    not_screen, // in a staff-roll picture pass, of another decoded size
    table,      // one of the title's two pattern-name tables
    not_table,  // in the title's table area, of another decoded size
};

// Observers throw nothing: the runs call them between their own steps. The
// default listens to nothing.
class RunObserver {
  public:
    RunObserver() = default;
    virtual ~RunObserver() = default;
    RunObserver(const RunObserver&) = delete;
    RunObserver& operator=(const RunObserver&) = delete;

    // file_in's result for the disc file `name`: the bytes loaded, or
    // negative when it could not be read (the failure is reported).
    virtual void file_loaded(const char* /*name*/, std::int32_t /*result*/) noexcept {}
    // A stream at `offset` of the loaded file; `picture` names the picture a
    // screen becomes, and is null otherwise.
    virtual void stream(std::uint32_t /*offset*/, std::uint32_t /*length*/, std::uint32_t /*size*/,
                        StreamUse /*use*/, const char* /*picture*/) noexcept {}
    // check_prs refused the stream at `offset` where the run needs one: the
    // run reports `status` and gives up.
    virtual void stream_refused(std::uint32_t /*offset*/, std::int32_t /*status*/) noexcept {}
    // The picture sink took the picture `name` as `file`.
    virtual void picture(const char* /*name*/, const char* /*file*/, std::uint32_t /*width*/,
                         std::uint32_t /*height*/, std::uint16_t /*bpp*/) noexcept {}
    // The picture sink took the file `name`, which is no picture (the
    // title's palette files), as `file`.
    virtual void other_file(const char* /*name*/, const char* /*file*/) noexcept {}
    // The run gives up without a message; `why` says what a report should.
    virtual void gave_up(const char* /*why*/) noexcept {}
};

// An observer that listens to nothing (it holds no state).
[[nodiscard]] RunObserver& no_observer() noexcept;

} // namespace veltharion
