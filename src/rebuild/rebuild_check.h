// The rebuild's self-check: the runs extract the rebuilt disc files again in
// memory, and every picture must come out exactly as the rebuild took it (the
// disc's own pictures as they were). Whatever would not is refused before
// anything is written.
#pragma once

#include "rebuild.h"
#include "run_context.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltharion {

// Keeps a copy of every picture the runs make, in order.
class CapturingSink final : public PictureSink {
  public:
    [[nodiscard]] std::int32_t put(const Picture& picture, std::string& file) noexcept override;
    std::vector<CapturedPicture> pictures;
};

// Error lines kept, not shown: in English, naming files; the first line of
// the first failure is what a refusal quotes.
class QuietMessages final : public MessageSink {
  public:
    QuietMessages();
    void error_text(std::int32_t code, std::string_view bytes) noexcept override;
    [[nodiscard]] std::string first_line() const;

  private:
    std::string text_;
};

// The runs on `disc` (both, or the title run alone), every picture kept;
// the first error line in `failure`.
[[nodiscard]] RunPictures run_pictures(DiscSource& disc, std::string& failure, bool staff = true);

// `disc` as it would be with each of `files` rebuilt: their rebuilt bytes in
// place of the first bytes of the file, the rest read from `disc`.
class RebuiltDisc final : public DiscSource {
  public:
    RebuiltDisc(DiscSource& disc, std::span<const FileChange> files) : disc_(disc), files_(files) {}
    DiscRead read(std::string_view name, std::uint8_t* dst, std::uint32_t size,
                  std::uint64_t offset) override;
    [[nodiscard]] std::string describe(std::string_view name) const override {
        return disc_.describe(name);
    }

  private:
    DiscSource& disc_;
    std::span<const FileChange> files_;
};

// The runs on `rebuilt` against `expected`; false with a line in `error`
// naming the first picture that would not come back, and how.
[[nodiscard]] bool check_rebuild(DiscSource& rebuilt, const RunPictures& expected,
                                 std::string& error);

// check_rebuild on the disc `disc` with plan.files rebuilt in it.
[[nodiscard]] bool check_rebuilt_files(DiscSource& disc, const RebuildPlan& plan,
                                       std::string& error);

} // namespace veltharion
