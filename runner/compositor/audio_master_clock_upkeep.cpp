// The audio clock's providers around the mix: one per plan source, kept in step with plan updates,
// primed ahead of the layers about to play, and given back while the preview is paused.
#include <algorithm>
#include <set>
#include <utility>

#include "compositor/audio_master_clock.h"
#include "media/saturating_numbers.h"

namespace orvelle::runner {

namespace {

// Just after a layer boundary only segments starting this soon are primed: the decoders of the new
// layers are busiest then.
constexpr int64_t kAudioPostBoundaryReachUs = 2000000;

}  // namespace

namespace {

// A source with sound to decode: what the picture shows as missing is silent too.
bool HasAudibleFile(const PlanSource& source) {
    return source.sourceKind != "placeholder" && source.available && !source.filePath.empty();
}

}  // namespace

void AudioMasterClock::CreateAudioProvider(const PlanSource& source) {
    if (!HasAudibleFile(source)) {
        return;
    }
    auto provider =
        std::make_shared<AudioPcmProvider>(source.sourceId, source.filePath, sampleRate_, log_, hostSeconds_);
    std::shared_ptr<AudioPcmProvider> replaced;
    {
        const std::lock_guard lock(mutex_);
        if (shutDownDone_) {
            return;
        }
        auto table = std::make_shared<AudioProviderTable>(*providers_);
        std::shared_ptr<AudioPcmProvider>& slot = (*table)[source.sourceId];
        replaced = std::exchange(slot, std::move(provider));
        providers_ = std::move(table);
    }
    // Released outside the mutex: its destructor waits for its worker.
}

std::vector<std::shared_ptr<AudioPcmProvider>> AudioMasterClock::RemoveProviders(
    const std::function<bool(const std::string& sourceId)>& drop) {
    std::vector<std::shared_ptr<AudioPcmProvider>> removed;
    const std::lock_guard lock(mutex_);
    auto table = std::make_shared<AudioProviderTable>(*providers_);
    std::erase_if(*table, [&](const auto& entry) {
        if (!drop(entry.first)) {
            return false;
        }
        removed.push_back(entry.second);
        return true;
    });
    if (!removed.empty()) {
        providers_ = std::move(table);
    }
    return removed;
}

void AudioMasterClock::SetAudioPlan(CompositionPlanPtr plan) {
    if (!plan) {
        return;
    }
    CompositionPlanPtr oldPlan;
    std::shared_ptr<const AudioProviderTable> table;
    {
        const std::lock_guard lock(mutex_);
        oldPlan = std::exchange(plan_, plan);
        table = providers_;
    }
    for (const auto& [sourceId, source] : plan->sources) {
        const auto old = oldPlan ? oldPlan->sources.find(sourceId) : plan->sources.end();
        if (oldPlan && old != oldPlan->sources.end() && old->second.filePath == source.filePath &&
            HasAudibleFile(source) && table->contains(sourceId)) {
            continue;  // same file, still there: the provider and its queued audio stay
        }
        const std::string& changedId = sourceId;
        for (const std::shared_ptr<AudioPcmProvider>& removed :
             RemoveProviders([&](const std::string& id) { return id == changedId; })) {
            removed->StopProvider();
        }
        CreateAudioProvider(source);
    }
    // Sources that left the plan give their decoder, file and thread back at once.
    for (const std::shared_ptr<AudioPcmProvider>& removed :
         RemoveProviders([&](const std::string& id) { return !plan->sources.contains(id); })) {
        removed->StopProvider();
    }
}

void AudioMasterClock::PrimeUpcomingLayers(int64_t nowUs, int64_t endUs, bool recentBoundary) {
    CompositionPlanPtr plan;
    std::shared_ptr<const AudioProviderTable> providers;
    {
        const std::lock_guard lock(mutex_);
        plan = plan_;
        providers = providers_;
    }
    if (!plan || providers->empty()) {
        return;
    }
    const PlanSegment* current = SegmentAt(*plan, nowUs);
    const auto isCurrent = [&](const std::string& sourceId) {
        return current && std::any_of(current->videoLayers.begin(), current->videoLayers.end(),
                                      [&](const PlanVideoLayer& layer) { return layer.sourceId == sourceId; });
    };
    for (const PlanSegment& segment : plan->segments) {
        if (!(nowUs < segment.startUs && segment.startUs < endUs) || segment.videoLayers.empty() ||
            (recentBoundary && SaturatedSub(segment.startUs, nowUs) > kAudioPostBoundaryReachUs)) {
            continue;
        }
        for (const PlanVideoLayer& layer : segment.videoLayers) {
            const auto found = providers->find(layer.sourceId);
            if (found != providers->end() && !isCurrent(layer.sourceId)) {
                found->second->RequestPrime(LayerSourceTimeUs(layer, segment.startUs), false);
            }
        }
    }
}

void AudioMasterClock::ManageIdleProviders(int64_t windowUs) {
    // The clock mutex is held throughout: nothing may start playing while a decoder is retired.
    const std::lock_guard lock(mutex_);
    if (playing_ || mixPassesInFlight_ > 0 || !plan_) {
        ClearIdleTracker(idleTracker_);
        return;
    }
    if (plan_->revision != idleTracker_.planRevision) {
        ClearIdleTracker(idleTracker_);
        idleTracker_.planRevision = plan_->revision;
    }
    const int64_t positionUs = anchorUs_;
    if (const PlanSegment* segment = SegmentAt(*plan_, positionUs)) {
        for (const PlanVideoLayer& layer : segment->videoLayers) {
            const auto found = providers_->find(layer.sourceId);
            if (found != providers_->end() && found->second->idle()) {
                found->second->RequestPrime(LayerSourceTimeUs(layer, positionUs), false);
            }
        }
    }
    const std::set<std::string> needed = SourcesInWindow(*plan_, positionUs, SaturatedAdd(positionUs, windowUs));
    const std::set<std::string>& all = idleIds_.of(providers_);
    if (const std::optional<std::string> chosen =
            NextIdleSource(idleTracker_, hostSeconds_(), needed, all, idleIds_.revision())) {
        providers_->at(*chosen)->RequestRetire();
    }
}

}  // namespace orvelle::runner
