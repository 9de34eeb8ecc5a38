/*
 * Takes the stretches of track that bindings have used out of the staging clips, splitting or
 * dropping clips as needed. gpsStagingClipsWithout groups the spans by asset and passes those that
 * overlap a clip to cutOut one after another, each cut working on the pieces the last one left.
 * pieceOf then turns the remaining pieces into clips. Cutting is done in track time; timeline
 * positions are worked out only at the end.
 */
#include "timeline/model/gps_staging_cuts.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "core/new_id.h"

namespace orvelle {

namespace {

struct Piece {
    double startMs = 0.0;
    double endMs = 0.0;
};

// What is left of `pieces` once [cutFrom, cutTo) is taken out of each.
std::vector<Piece> cutOut(const std::vector<Piece>& pieces, double cutFrom, double cutTo) {
    std::vector<Piece> left;
    // The pieces of a clip do not overlap, so one cut can split at most one of them in two.
    left.reserve(pieces.size() + 1);
    for (const Piece& piece : pieces) {
        // Clamping moves a cut that misses the piece onto its nearer end, which the next test
        // recognises.
        const double cutStart = std::min(std::max(cutFrom, piece.startMs), piece.endMs);
        const double cutEnd = std::min(std::max(cutTo, piece.startMs), piece.endMs);
        if (cutEnd <= piece.startMs || cutStart >= piece.endMs) {
            left.push_back(piece);
            continue;
        }
        // Cutting 30 to 400 out of 0 to 1000 drops the 30 ms front and keeps 400 to 1000. A piece
        // the cut misses skips this test, so a short clip does not vanish merely for being short.
        if (cutStart > piece.startMs + kMinimumGpsStagingPieceMs) {
            left.push_back({piece.startMs, cutStart});
        }
        if (cutEnd < piece.endMs - kMinimumGpsStagingPieceMs) {
            left.push_back({cutEnd, piece.endMs});
        }
    }
    return left;
}

GpsStagingClip::Ptr pieceOf(const GpsStagingClip& clip, const Piece& piece, bool keepId) {
    auto made = std::make_shared<GpsStagingClip>(clip);
    if (!keepId) {
        made->clipId = newId();
    }
    made->sourceInMs = piece.startMs;
    made->sourceOutMs = piece.endMs;
    // A clip at timeline 5000 with source in-point 2000 puts a piece starting at 2600 at 5600.
    made->timelineStartMs = clip.timelineStartMs + (piece.startMs - clip.sourceInMs);
    return made;
}

}  // namespace

GpsStagingClipList gpsStagingClipsWithout(const GpsStagingClipList& clips, const std::vector<ConsumedGpsSpan>& spans) {
    if (spans.empty() || clips->empty()) {
        return clips;
    }
    std::unordered_map<std::string, std::vector<const ConsumedGpsSpan*>> spansByAsset;
    for (const ConsumedGpsSpan& span : spans) {
        // The map points into the caller's spans, which must stay unchanged while it is in use.
        spansByAsset[span.assetId].push_back(&span);
    }

    std::vector<GpsStagingClip::Ptr> kept;
    kept.reserve(clips->size());
    bool changed = false;
    for (const auto& clip : *clips) {
        const auto found = spansByAsset.find(clip->assetId);
        if (found == spansByAsset.end()) {
            kept.push_back(clip);
            continue;
        }
        std::vector<Piece> pieces{{clip->sourceInMs, clip->sourceOutMs}};
        bool cut = false;
        for (const ConsumedGpsSpan* span : found->second) {
            // Compares with the clip's whole range, not the pieces left, so a span may fall in a
            // gap already cut; cutOut then keeps the pieces as they are.
            if (span->startMs < clip->sourceOutMs && clip->sourceInMs < span->endMs) {
                pieces = cutOut(pieces, span->startMs, span->endMs);
                cut = true;
            }
        }
        if (!cut) {
            kept.push_back(clip);
            continue;
        }
        // Set even when no pieces are left: the loop then adds nothing and the clip is gone from
        // the new list.
        changed = true;
        for (std::size_t index = 0; index < pieces.size(); ++index) {
            kept.push_back(pieceOf(*clip, pieces[index], index == 0));
        }
    }
    return changed ? makeSharedList(std::move(kept)) : clips;
}

}  // namespace orvelle
