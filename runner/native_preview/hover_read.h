#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>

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

// Small copies of the pictures a flat hover's decoder passed on its way to its targets (the ones
// before each target's window, decoded only because later ones are predicted from them), at the
// size the hover draws them: a later hover whose tolerance takes one of them shows it without
// decoding from the key frame. Bounded by kMostBytes; the oldest copies go first.
class HoverPassedPictures {
public:
    static constexpr size_t kMostBytes = size_t{32} << 20;

    // The size copies of a `sourceWidth` x `sourceHeight` picture are kept at for a hover of
    // `width` x `height`: twice the part of it the letterbox covers, so that the hover's own
    // scaling still shrinks (full-resolution colour), and never more than the source; 0 x 0 when
    // a size is not positive.
    static void CopySize(int32_t sourceWidth, int32_t sourceHeight, int32_t width, int32_t height, int32_t& copyWidth,
                         int32_t& copyHeight);

    void Keep(std::shared_ptr<const Nv12Picture> picture);
    // Whether the copy of the picture of `ptsUs` is kept: a decode through it again need not
    // make it anew.
    bool Holds(int64_t ptsUs) const { return pictures_.count(ptsUs) != 0; }
    // The kept copy nearest `targetMs` that serves it as a read would (see HoverPictureCache::Find)
    // as a frame of its own size into `frame`; false when none does.
    bool Find(double targetMs, double toleranceMs, double aheadMs, LensGpuFrame& frame) const;
    void Clear();
    size_t bytes() const { return bytes_; }
    size_t count() const { return pictures_.size(); }

private:
    // By time in source microseconds; `order` holds the same times oldest first.
    std::map<int64_t, std::shared_ptr<const Nv12Picture>> pictures_;
    std::deque<int64_t> order_;
    size_t bytes_ = 0;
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

// The picture of `reader` for `targetMs` into `frame`, taken from `cache` when it holds one, else
// from `passed` (when given) when it does. `toleranceMs` 0 reads the exact picture.
HoverReadResult ReadHoverFrame(LensReader& reader, double targetMs, double toleranceMs, LensGpuFrame& frame,
                               const HoverPictureCache& cache, const HoverReadHooks& hooks,
                               const HoverPassedPictures* passed = nullptr);

}  // namespace orvelle::runner
