#include "native_preview/hover_read.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "media/video_source_reader.h"

namespace orvelle::runner {

namespace {

// The hover never keeps a picture ahead of its target: each read is of the asked time.
constexpr bool kHoverKeepsIfAhead = false;
// Decoding within this of the position goes on from it rather than through the key frame.
constexpr double kHoverForwardMs = 750.0;
// A decode of at most this much footage (a second) goes in one read; footage with key frames a
// second or less apart never steps after a seek.
constexpr double kHoverOneReadMs = 1000.0;
// The length of one step of a long decode: how long a newer request may wait for the decoder.
constexpr double kHoverStepMs = 250.0;
// Pictures this far before the window are decoded in full, as a single precise read does.
constexpr double kHoverSkipMarginMs = 100.0;

double FrameMs(const LensGpuFrame& frame) {
    return static_cast<double>(frame.timestamp100ns) / 10000.0;
}

// A picture at most `tolerance` before the target, or (`aheadMs`) the first one after a target
// that falls between two pictures, which is the one a read gives.
bool Serves(const LensGpuFrame& frame, double target, double tolerance, double aheadMs) {
    const double ms = FrameMs(frame);
    return !frame.empty() && ms >= target - tolerance && (ms <= target || ms < target + aheadMs);
}

// How far after a target the picture a read gives for it can be: less than the reader's frame
// period (0 while the period is unknown).
double AheadMs(const LensReader& reader) {
    return std::max(reader.framePeriodMs() - 1.0, 0.0);
}

}  // namespace

const LensGpuFrame* HoverPictureCache::Find(double targetMs, double toleranceMs, double aheadMs) const {
    const double tolerance = std::max(toleranceMs, 1.0);
    const LensGpuFrame* best = nullptr;
    for (const LensGpuFrame& frame : frames_) {
        if (Serves(frame, targetMs, tolerance, aheadMs) &&
            (best == nullptr || std::abs(FrameMs(frame) - targetMs) < std::abs(FrameMs(*best) - targetMs))) {
            best = &frame;
        }
    }
    return best;
}

void HoverPictureCache::Keep(const LensGpuFrame& frame) {
    if (frame.empty()) {
        return;
    }
    auto same = std::find_if(frames_.begin(), frames_.end(),
                             [&frame](const LensGpuFrame& kept) { return kept.texture == frame.texture; });
    // The newest goes first; the oldest (or the same picture) makes room.
    auto end = same != frames_.end() ? same + 1 : frames_.end();
    std::rotate(frames_.begin(), end - 1, end);
    frames_.front() = frame;
}

void HoverPictureCache::Clear() {
    frames_.fill(LensGpuFrame{});
}

void HoverPassedPictures::CopySize(int32_t sourceWidth, int32_t sourceHeight, int32_t width, int32_t height,
                                   int32_t& copyWidth, int32_t& copyHeight) {
    copyWidth = copyHeight = 0;
    if (sourceWidth <= 0 || sourceHeight <= 0 || width <= 0 || height <= 0) {
        return;
    }
    const double sourceRatio = static_cast<double>(sourceWidth) / sourceHeight;
    double fitWidth = width;
    double fitHeight = height;
    if (sourceRatio > static_cast<double>(width) / height) {
        fitHeight = width / sourceRatio;
    } else {
        fitWidth = height * sourceRatio;
    }
    copyWidth = std::clamp(static_cast<int32_t>(std::lround(2.0 * fitWidth)), 1, sourceWidth);
    copyHeight = std::clamp(static_cast<int32_t>(std::lround(2.0 * fitHeight)), 1, sourceHeight);
}

void HoverPassedPictures::Keep(std::shared_ptr<const Nv12Picture> picture) {
    if (picture == nullptr || picture->width <= 0 || picture->height <= 0) {
        return;
    }
    const size_t size = picture->luma.size() + picture->chroma.size();
    auto [at, added] = pictures_.try_emplace(picture->ptsUs, picture);
    if (!added) {
        // The same moment again (a decode through it once more): the newer copy stands.
        bytes_ -= at->second->luma.size() + at->second->chroma.size();
        at->second = std::move(picture);
        bytes_ += size;
        return;
    }
    order_.push_back(at->first);
    bytes_ += size;
    while (bytes_ > kMostBytes && !order_.empty()) {
        const auto oldest = pictures_.find(order_.front());
        order_.pop_front();
        if (oldest != pictures_.end()) {
            bytes_ -= oldest->second->luma.size() + oldest->second->chroma.size();
            pictures_.erase(oldest);
        }
    }
}

bool HoverPassedPictures::Find(double targetMs, double toleranceMs, double aheadMs, LensGpuFrame& frame) const {
    const double tolerance = std::max(toleranceMs, 1.0);
    // The latest copy at or before the target within the tolerance, as a read gives; only
    // without one the first after a target that falls between two pictures. A copy after the
    // target is never taken over one before it: undecoded pictures leave gaps between copies.
    const auto after = pictures_.upper_bound(static_cast<int64_t>(std::floor(targetMs * 1000.0)));
    const std::shared_ptr<const Nv12Picture>* best = nullptr;
    if (after != pictures_.begin()) {
        const auto before = std::prev(after);
        if (static_cast<double>(before->first) / 1000.0 >= targetMs - tolerance) {
            best = &before->second;
        }
    }
    if (best == nullptr && after != pictures_.end() && static_cast<double>(after->first) / 1000.0 < targetMs + aheadMs) {
        best = &after->second;
    }
    if (best == nullptr) {
        return false;
    }
    const Nv12Picture& picture = **best;
    frame.Reset();
    frame.frameWidth = frame.textureWidth = picture.width;
    frame.frameHeight = frame.textureHeight = picture.height;
    frame.textureFormat = kLensFrameFormatNv12;
    frame.timestamp100ns = picture.ptsUs * 10;
    frame.texture = *best;
    return true;
}

void HoverPassedPictures::Clear() {
    pictures_.clear();
    order_.clear();
    bytes_ = 0;
}

HoverReadResult ReadHoverFrame(LensReader& reader, double targetMs, double toleranceMs, LensGpuFrame& frame,
                               const HoverPictureCache& cache, const HoverReadHooks& hooks,
                               const HoverPassedPictures* passed) {
    const double target = std::isnan(targetMs) ? 0.0 : std::max(targetMs, 0.0);
    const double tolerance = std::max(std::isnan(toleranceMs) ? 0.0 : toleranceMs, 1.0);
    const double ahead = AheadMs(reader);
    if (Serves(frame, target, tolerance, ahead)) {
        return HoverReadResult::reached;
    }
    if (const LensGpuFrame* kept = cache.Find(target, tolerance, ahead)) {
        frame = *kept;
        return HoverReadResult::reached;
    }
    if (passed != nullptr && passed->Find(target, tolerance, ahead, frame)) {
        return HoverReadResult::reached;
    }
    const double windowStart = target - tolerance - kHoverSkipMarginMs;
    const double position = reader.currentMs();
    const double seekPoint = reader.SeekPointMs(target);
    const bool forward = position >= 0.0 && target >= position &&
                         (target - position < kHoverForwardMs || (seekPoint >= 0.0 && seekPoint <= position));
    // Decoding starts at the position or at the key frame; a long way from there to the target it
    // goes in steps a newer request may interrupt.
    const double decodeFrom = forward ? position : seekPoint;
    const double duration = reader.DurationMs();
    const bool longDecode = decodeFrom >= 0.0 && target - decodeFrom > kHoverOneReadMs &&
                            (duration < 0.0 || target < duration);
    if (!forward) {
        // The seek empties the decoder, which then decodes from the key frame while the user
        // waits: a long run with a thread for every core this process may use, as the
        // compositor's prime does, a short one with no more threads than those cores (threads
        // beyond them only decode pictures past the target that the next seek throws away).
        const int cores = VideoSourceReader::AvailableDecoderThreads();
        reader.DecodeWithThreadsFromNextSeek(longDecode ? cores
                                                        : std::min(VideoSourceReader::SteadyDecoderThreads(), cores));
        if (!longDecode) {
            return reader.ReadGpuFrameAt(target, frame, true, kHoverKeepsIfAhead, tolerance, true)
                       ? HoverReadResult::reached
                       : HoverReadResult::failed;
        }
        // The key frame's picture: one decode after the seek, the first step.
        if (!reader.ReadGpuFrameAt(seekPoint, frame, true, kHoverKeepsIfAhead, 1.0, true)) {
            return HoverReadResult::failed;
        }
        if (Serves(frame, target, tolerance, 0.0)) {
            return HoverReadResult::reached;
        }
    }
    // The request taken is served at least one step: it gives way only within a long decode.
    for (bool first = true;; first = false) {
        if (!first && hooks.newerWaiting && hooks.newerWaiting()) {
            return HoverReadResult::gaveWay;
        }
        const double step = std::min(target, std::max(reader.currentMs(), 0.0) + kHoverStepMs);
        const bool last = step >= target;
        if (!reader.ReadGpuFrameAt(step, frame, true, kHoverKeepsIfAhead, last ? tolerance : 1.0, true, windowStart)) {
            return HoverReadResult::failed;
        }
        if (last || Serves(frame, target, tolerance, 0.0)) {
            return HoverReadResult::reached;
        }
    }
}

}  // namespace orvelle::runner
