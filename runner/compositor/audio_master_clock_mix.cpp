// The audio clock's feed: the mix of the plan's layers, buffer by buffer, on the device's thread.
// It only copies queued audio and wakes decoders; it never opens, seeks or decodes.
#include <algorithm>
#include <cmath>

#include "compositor/audio_master_clock.h"
#include "media/saturating_numbers.h"

namespace orvelle::runner {

namespace {

// Every segment's sound fades in and out over its first and last 5 ms, so cuts never click.
constexpr double kAudioMixRampUs = 5000.0;

}  // namespace

// Whole frames in the distance, rounded down and held between 1 and `remaining`. The floor of one
// keeps the loop in MixLayers moving when a boundary is nearer than one frame. At 48000 Hz with
// 480 remaining, 5000 us gives 240, 10 us gives 1 and 20000 us gives 480.
uint32_t AudioMasterClock::FramesUntil(double distanceUs, uint32_t remaining) const {
    const double frames = std::trunc(distanceUs / 1000000.0 * sampleRate_);
    return static_cast<uint32_t>(std::min(std::max(frames, 1.0), static_cast<double>(remaining)));
}

// Copies the plan, the table and the position under the mutex and mixes without it, so transport
// calls do not wait for a mix. The shared pointers keep both alive if SetAudioPlan swaps them
// meanwhile. The buffer is zeroed first because MixLayers adds into it, and because a paused clock
// returns early.
void AudioMasterClock::FillDeviceBuffer(float* interleaved, uint32_t frames) {
    const std::size_t samples = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_);
    std::fill(interleaved, interleaved + samples, 0.0f);
    CompositionPlanPtr plan;
    std::shared_ptr<const AudioProviderTable> providers;
    int64_t blockStartUs = 0;
    {
        const std::lock_guard lock(mutex_);
        framesTaken_ = SaturatedAdd(framesTaken_, frames);
        if (!playing_) {
            return;
        }
        // Raised in the same locked step that finds the clock playing and lowered only after the
        // mix. ManageIdleProviders retires nothing while it is above zero, even when a pause
        // arrives in between.
        ++mixPassesInFlight_;
        // Derived from the total frame count rather than a sum of rounded buffer lengths, so
        // rounding errors do not build up. 96000 frames at 48000 Hz put this block 2 s after the
        // anchor.
        blockStartUs =
            SaturatedAdd(anchorUs_, ElapsedMicroseconds(static_cast<double>(framesWritten_) / sampleRate_, 1.0));
        plan = plan_;
        providers = providers_;
        framesWritten_ = SaturatedAdd(framesWritten_, frames);
    }
    if (plan && !providers->empty()) {
        MixLayers(*plan, *providers, blockStartUs, interleaved, frames);
    }
    const float gain = gain_.load();
    if (gain != 1.0f) {
        for (std::size_t i = 0; i < samples; ++i) {
            interleaved[i] *= gain;
        }
    }
    const std::lock_guard lock(mutex_);
    --mixPassesInFlight_;
}

// Splits the buffer into spans that end at segment boundaries, so one set of layers holds for a
// whole span. With 480 frames at 48000 Hz and a segment ending 5 ms in, the first 240 frames come
// from that segment and the lookup runs again for the rest.
void AudioMasterClock::MixLayers(const CompositionPlanModel& plan, const AudioProviderTable& providers,
                                 int64_t blockStartUs, float* interleaved, uint32_t frames) {
    if (mixScratch_.size() < static_cast<std::size_t>(frames) * 2) {
        mixScratch_.resize(static_cast<std::size_t>(frames) * 2);
        mixNorm_.resize(frames);
        mixFade_.resize(frames);
    }
    const auto channels = static_cast<std::size_t>(channels_);
    uint32_t offset = 0;
    while (offset < frames) {
        const int64_t t = SaturatedAdd(blockStartUs, ElapsedMicroseconds(offset / sampleRate_, 1.0));
        const uint32_t remaining = frames - offset;
        const PlanSegment* segment = SegmentAt(plan, t);

        mixLayers_.clear();
        mixProviders_.clear();
        if (segment) {
            for (const PlanVideoLayer& layer : segment->videoLayers) {
                const auto found = providers.find(layer.sourceId);
                if (found != providers.end()) {
                    mixLayers_.push_back(&layer);
                    mixProviders_.push_back(found->second.get());
                }
            }
        }
        if (mixLayers_.empty()) {
            // Silence up to the end of this segment, or the start of the next one, or the end.
            uint32_t span = remaining;
            if (segment) {
                span = FramesUntil(static_cast<double>(segment->endUs) - static_cast<double>(t), remaining);
            } else {
                // Stops at the first segment that starts later, which relies on the segments being
                // in start order.
                for (const PlanSegment& later : plan.segments) {
                    if (later.startUs > t) {
                        span = FramesUntil(static_cast<double>(later.startUs) - static_cast<double>(t), remaining);
                        break;
                    }
                }
            }
            offset += span;
            continue;
        }

        const uint32_t span = FramesUntil(static_cast<double>(segment->endUs) - static_cast<double>(t), remaining);
        // Per frame: the segment's edge ramp, and the scale that keeps the layers' summed opacity
        // at 1 at most (two layers at 1.0 and 0.6 play at 0.625 and 0.375; one at 0.4 stays 0.4).
        for (uint32_t i = 0; i < span; ++i) {
            const int64_t ti = SaturatedAdd(t, ElapsedMicroseconds(i / sampleRate_, 1.0));
            const double fromEdge = std::min(static_cast<double>(segment->endUs) - static_cast<double>(ti),
                                             static_cast<double>(ti) - static_cast<double>(segment->startUs));
            // A frame 2.5 ms from the nearer edge gets 0.5; a distance below zero counts as zero.
            mixFade_[i] = std::min(std::max(0.0, fromEdge) / kAudioMixRampUs, 1.0);
            double sum = 0.0;
            for (const PlanVideoLayer* layer : mixLayers_) {
                sum += LayerOpacityAt(*layer, ti);
            }
            mixNorm_[i] = sum > 1.0 ? 1.0 / sum : 1.0;
        }
        for (std::size_t l = 0; l < mixLayers_.size(); ++l) {
            const PlanVideoLayer& layer = *mixLayers_[l];
            // The provider gets the source time of the span's first frame and fills the whole
            // span, with silence where it has no audio. The next layer overwrites the scratch, so
            // it is added to the output before the loop goes on.
            mixProviders_[l]->TakeForMix(LayerSourceTimeUs(layer, t), span, mixScratch_.data());
            float* out = interleaved + static_cast<std::size_t>(offset) * channels;
            for (uint32_t i = 0; i < span; ++i, out += channels) {
                const int64_t ti = SaturatedAdd(t, ElapsedMicroseconds(i / sampleRate_, 1.0));
                const float gain =
                    static_cast<float>(LayerOpacityAt(layer, ti) * mixNorm_[i]) * static_cast<float>(mixFade_[i]);
                out[0] += gain * mixScratch_[static_cast<std::size_t>(i) * 2];
                // The scratch is stereo whatever the device has: a mono device gets the left side,
                // and channels past the second stay silent.
                if (channels > 1) {
                    out[1] += gain * mixScratch_[static_cast<std::size_t>(i) * 2 + 1];
                }
            }
        }
        offset += span;
    }
}

}  // namespace orvelle::runner
