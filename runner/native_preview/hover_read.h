#pragma once

#include <array>
#include <functional>

#include "native_preview/lens_reader.h"

// How the hover worker reads one lens toward the time the pointer asks for. A hover may show any
// picture within its tolerance before the target, so a picture it showed a moment ago, the one it
// holds, or the key frame itself serve without decoding. A long decode (a target deep in a run
// between key frames of 4K footage takes seconds) goes in steps, between which a newer request
// takes over where the decoder stands. Only a read that reaches its target gives a picture to
// show: the pictures decoded on the way belong to other moments and are never shown.

namespace orvelle::runner {

// The last pictures the hover showed of one lens, newest first: moving back and forth over a clip
// finds them again without decoding.
class HoverPictureCache {
public:
    static constexpr size_t kPictures = 4;

    // The kept picture nearest `targetMs` no more than `toleranceMs` (at least 1 ms) before it or
    // less than `aheadMs` after it; nullptr when none is.
    const LensGpuFrame* Find(double targetMs, double toleranceMs, double aheadMs) const;
    void Keep(const LensGpuFrame& frame);
    void Clear();

private:
    std::array<LensGpuFrame, kPictures> frames_;
};

enum class HoverReadResult {
    reached,     // `frame` is within the tolerance of the target
    gaveWay,     // a newer request waits; `frame` is where the decoder stopped, not to be shown
    failed,      // no picture for the target (past the end, unreadable)
};

struct HoverReadHooks {
    // Whether a newer request waits; empty: never.
    std::function<bool()> newerWaiting;
};

// The picture of `reader` for `targetMs` into `frame`, taken from `cache` when it holds one.
// `toleranceMs` 0 reads the exact picture.
HoverReadResult ReadHoverFrame(LensReader& reader, double targetMs, double toleranceMs, LensGpuFrame& frame,
                               const HoverPictureCache& cache, const HoverReadHooks& hooks);

}  // namespace orvelle::runner
