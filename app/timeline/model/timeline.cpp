/*
 * Looks things up in a timeline's lists, builds changed copies and converts the timeline to and
 * from JSON. The lookups are linear scans that return the first match in list order. A copy shares
 * each list that was not replaced, so unchanged lists can be recognised by pointer. Writing goes
 * through the header's writeJsonMembers, which takes the per-row policies from
 * preferredTelemetryPoliciesJson; fromJson reads the same member names back, so a stored member
 * has to be added on both sides.
 */
#include "timeline/model/timeline.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "core/json_read.h"
#include "core/json_write.h"

namespace orvelle {

namespace {

// A row index stored as an object key: a whole decimal number, optionally signed.
std::optional<int64_t> parseRowIndex(const std::string& key) {
    std::string_view text = key;
    // std::from_chars takes a leading minus but no plus, so the plus is removed here. A lone "+"
    // stays and then fails to parse.
    if (text.size() > 1 && text.front() == '+') {
        text.remove_prefix(1);
    }
    int64_t row = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), row);
    // The end check rejects trailing characters, so "3a" is no row; a number too large for int64_t
    // sets the error.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return row;
}

}  // namespace

bool Timeline::isEmpty() const {
    return videoClips->empty() && gpsStagingClips->empty() && overlayClips->empty() && audioClips->empty();
}

TimelineTransition::Ptr Timeline::transitionById(const std::string& transitionId) const {
    for (const auto& transition : *transitions) {
        if (transition->transitionId == transitionId) {
            return transition;
        }
    }
    return nullptr;
}

double Timeline::endMs() const {
    double latest = 0.0;
    const auto reach = [&latest](double endMs) {
        // An infinite end would otherwise win over every real one. Since `latest` starts at 0,
        // clips that end before 0 do not make the result negative.
        if (std::isfinite(endMs)) {
            latest = std::max(latest, endMs);
        }
    };
    for (const auto& clip : *videoClips) {
        // Video, GPS staging and audio clips give a start and a length, so a start of 2000 and a
        // duration of 3000 reach 5000; overlays store their end directly.
        reach(clip->timelineStartMs + clip->durationMs());
    }
    for (const auto& clip : *overlayClips) {
        reach(clip->timelineEndMs);
    }
    for (const auto& clip : *gpsStagingClips) {
        reach(clip->timelineStartMs + clip->lengthMs());
    }
    for (const auto& clip : *audioClips) {
        reach(clip->timelineStartMs + clip->durationMs);
    }
    return latest;
}

TimelineTransition::Ptr Timeline::transitionBetween(const std::string& incomingClipId,
                                                    const std::string& outgoingClipId) const {
    for (const auto& transition : *transitions) {
        // Direction matters: a transition from A to B is not found when asked for as B to A. The
        // incoming id is the first parameter, and both are strings, so swapped arguments compile.
        if (!isClipFadeKind(transition->kind) && transition->outgoingClipId == outgoingClipId &&
            transition->incomingClipId == incomingClipId) {
            return transition;
        }
    }
    return nullptr;
}

TimelineTransition::Ptr Timeline::clipFade(const std::string& clipId, ClipFadeEdge edge) const {
    for (const auto& transition : *transitions) {
        // Each edge checks only its own side's id, and a transition without that id matches no
        // clip.
        const bool matches =
            edge == ClipFadeEdge::start
                ? transition->kind == TimelineTransitionKind::fadeIn && transition->incomingClipId == clipId
                : transition->kind == TimelineTransitionKind::fadeOut && transition->outgoingClipId == clipId;
        if (matches) {
            return transition;
        }
    }
    return nullptr;
}

Timeline::Ptr Timeline::copyWith(const Changes& changes) const {
    // Copies the list pointers, not the clips. An unset change keeps the current list, while a
    // change set to an empty list clears it.
    auto copy = std::make_shared<Timeline>(*this);
    copy->videoClips = changes.videoClips.value_or(videoClips);
    copy->gpsStagingClips = changes.gpsStagingClips.value_or(gpsStagingClips);
    copy->overlayClips = changes.overlayClips.value_or(overlayClips);
    // The policies are a map held by value; value_or would copy the current map a second time when
    // nothing changes.
    if (changes.overlayTelemetryPolicies) {
        copy->overlayTelemetryPolicies = *changes.overlayTelemetryPolicies;
    }
    copy->overlayTrackCount = changes.overlayTrackCount.value_or(overlayTrackCount);
    copy->audioTracks = changes.audioTracks.value_or(audioTracks);
    copy->audioClips = changes.audioClips.value_or(audioClips);
    copy->transitions = changes.transitions.value_or(transitions);
    return copy;
}

Timeline::Ptr Timeline::empty() {
    // A new object on each call, so two empty timelines are not the same by identity.
    return std::make_shared<const Timeline>();
}

Json Timeline::toJson() const { return jsonOfMembers(*this); }

Json Timeline::preferredTelemetryPoliciesJson() const {
    // One preferred policy is enough for all entries to be written, the others included; fromJson
    // drops those others again.
    const bool anyPreferred = std::any_of(overlayTelemetryPolicies.begin(), overlayTelemetryPolicies.end(),
                                          [](const auto& entry) { return entry.second.isPreferred(); });
    if (!anyPreferred) {
        return nullptr;
    }
    Json policies = Json::object();
    for (const auto& [row, policy] : overlayTelemetryPolicies) {
        policies[std::to_string(row)] = policy.toJson();
    }
    return policies;
}

Timeline::Ptr Timeline::fromJson(const Json& object) {
    auto timeline = std::make_shared<Timeline>();
    timeline->videoClips = readSharedRecordList<VideoClip>(jsonMember(object, "videoClips"));
    const Json& staging = jsonMember(object, "gpsStagingClips");
    // Only an absent or null list falls back to the older key; a stored empty list counts as
    // present and wins.
    timeline->gpsStagingClips =
        readSharedRecordList<GpsStagingClip>(staging.is_null() ? jsonMember(object, "gpsClips") : staging);
    timeline->overlayClips = readSharedRecordList<OverlayClip>(jsonMember(object, "overlayClips"));
    if (const Json& policies = jsonMember(object, "overlayTelemetryPolicies"); policies.is_object()) {
        for (const auto& [key, value] : policies.items()) {
            const auto row = parseRowIndex(key);
            // A key that is no row index, or is negative, is skipped before its value is read, so
            // it does not fail the load.
            if (!row || *row < 0) {
                continue;
            }
            auto policy = OverlayTelemetryPolicy::fromJson(value);
            if (policy.isPreferred()) {
                // Keys such as "1" and "+1" name the same row; the preferred one read last stays.
                timeline->overlayTelemetryPolicies[*row] = std::move(policy);
            }
        }
    }
    // The fallback matches the member's default of one row. The count is taken as stored and not
    // compared with the rows the clips use.
    timeline->overlayTrackCount = asIntOrNull(jsonMember(object, "overlayTrackCount")).value_or(1);
    timeline->audioTracks = readSharedRecordList<AudioTrack>(jsonMember(object, "audioTracks"));
    timeline->audioClips = readSharedRecordList<AudioClip>(jsonMember(object, "audioClips"));
    timeline->transitions = readSharedRecordList<TimelineTransition>(jsonMember(object, "transitions"));
    return timeline;
}

}  // namespace orvelle
