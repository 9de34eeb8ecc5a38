/*
 * Keeps one laid-out strip per visible clip and tells the cache which tiles each needs. A layout
 * pass works out the clip's box, placements and tile height, requests the tiles, and then drops
 * the strips it did not reach. Each entry's address is its owner token at the cache, so an entry
 * must be released there before it is destroyed. Between passes the stored strips and areas answer
 * what to paint and which parts to repaint when tiles arrive.
 */
#include "timeline_panel/paint/timeline_filmstrip_strips.h"

#include <cmath>
#include <unordered_set>

#include "timeline_panel/model/filmstrip_grid.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/paint/timeline_filmstrip_cache.h"
#include "timeline_panel/paint/video_clip_box_painter.h"

namespace orvelle {

// A null cache is accepted: strips are still laid out, but without an identity key, so they paint
// as placeholders.
TimelineFilmstripStrips::TimelineFilmstripStrips(TimelineFilmstripCache* cache) : cache_(cache) {}

TimelineFilmstripStrips::~TimelineFilmstripStrips() {
    releaseAll();
}

void TimelineFilmstripStrips::releaseAll() {
    if (cache_) {
        for (const auto& [clipId, entry] : strips_) cache_->releaseOwner(entry.get());
    }
    strips_.clear();
}

// Stamps every entry it reaches with a new pass number. Clips outside the window or the visible
// rows are skipped without a stamp, and the loop at the end removes them.
void TimelineFilmstripStrips::layOut(const Pass& pass) {
    ++pass_;
    const TimelineLayout& layout = *pass.layout;
    const double pxPerMs = layout.pxPerMs();
    const double viewRight = std::isfinite(pass.window.right) ? pass.window.right : layout.contentWidth();
    for (const TimelineLayout::VideoRow& row : layout.videoRows()) {
        const double top = layout.videoRowTop(row.trackIndex);
        if (top > pass.stackBottom || top + kVideoRowHeightPx < pass.stackTop) continue;
        for (const VideoClip::Ptr& stored : row.clips) {
            const VideoClipVisualLayout shown =
                pass.visualLayout ? pass.visualLayout(stored)
                                  : VideoClipVisualLayout{stored, stored->timelineStartMs, stored->durationMs()};
            const QRectF box = layout.videoClipBoxAt(row.trackIndex, shown.startMs, shown.durationMs);
            if (box.right() < pass.window.left || box.left() > viewRight) continue;
            const bool selected = pass.selectedClipId == shown.clip->clipId;
            const QRectF body = VideoClipBoxPainter::bodyRect(box, selected);
            if (body.width() <= 2.0 || body.height() <= 2.0) continue;

            // Works on a copy, as the start shown in this pass may differ from the stored one,
            // which must not change.
            VideoClip clip = *shown.clip;
            clip.timelineStartMs = shown.startMs;
            const VideoClipFilmstripInputs inputs =
                buildVideoClipFilmstrip(*pass.project, clip, pxPerMs, pass.pinching, pass.window, pass.calibration);
            std::unique_ptr<Entry>& entry = strips_[inputs.clipId];
            if (!entry) entry = std::make_unique<Entry>();
            entry->pass = pass_;
            entry->area = body;
            const double width = body.width();
            const double height = body.height();
            const int64_t stepMs = filmstripStepMs(pxPerMs, inputs.tileAspect * height, inputs.isPinching);
            // The strip's own x: its left edge is the body's, which may differ from the content
            // left the inputs measured from by the box's border.
            const double shift = body.left() - (shown.startMs * pxPerMs + kTimelineHeaderWidthPx + 2.0);
            TimelineFilmstripStrip strip;
            // Takes the visible range into the strip's own coordinates. If the body begins at 201
            // and the inputs measured from 200, the shift is 1 and a visibleLeft of 50 becomes 49.
            // The right end is also held to the body's width.
            strip.placements =
                layoutFilmstripTiles(stepMs, pxPerMs, inputs.sourceInMs, inputs.sourceOutMs, inputs.visibleLeft - shift,
                                     std::min(inputs.visibleRight - shift, width));
            // The height is chosen in device pixels: a 40 px body at a ratio of 2 asks for a tile
            // height to suit 80.
            strip.tileHeight = filmstripTileHeight(height * pass.devicePixelRatio);
            strip.quarterTurns = inputs.quarterTurns;
            strip.placeholderSeed = inputs.placeholderSeed;
            if (inputs.identity && !strip.placements.empty() && cache_) {
                strip.identityKey = inputs.identity->key();
                strip.variant = inputs.identity->variant();
                std::vector<int64_t> times;
                std::vector<std::optional<SphericalViewport>> viewports;
                times.reserve(strip.placements.size());
                for (const FilmstripTilePlacement& placement : strip.placements) {
                    // Must stay the same product as in the painter and changedTileAreas, or their
                    // memory keys would not match the tiles requested here.
                    const int64_t timeMs = placement.index * placement.stepMs;
                    if (inputs.hasAsset) times.push_back(timeMs);
                    if (inputs.identity->spherical && inputs.viewportAtSourceMs) {
                        viewports.emplace_back(inputs.viewportAtSourceMs(static_cast<double>(timeMs)));
                    }
                }
                cache_->requestTiles(*inputs.identity, strip.tileHeight, times, entry.get(), viewports);
            } else if (cache_) {
                // With no tiles to show, the requests this entry made in an earlier pass are given
                // up.
                cache_->releaseOwner(entry.get());
            }
            entry->strip = std::move(strip);
        }
    }
    for (auto it = strips_.begin(); it != strips_.end();) {
        if (it->second->pass == pass_) {
            ++it;
            continue;
        }
        if (cache_) cache_->releaseOwner(it->second.get());
        it = strips_.erase(it);
    }
}

// Null for a clip the last pass did not reach. The pointer is for use before the next layOut or
// releaseAll, which may overwrite or destroy the strip.
const TimelineFilmstripStrip* TimelineFilmstripStrips::stripFor(const std::string& clipId) const {
    const auto found = strips_.find(clipId);
    return found == strips_.end() ? nullptr : &found->second->strip;
}

std::vector<QRectF> TimelineFilmstripStrips::areasOf(const std::string& identityKey) const {
    std::vector<QRectF> areas;
    for (const auto& [clipId, entry] : strips_) {
        if (entry->strip.identityKey == identityKey) areas.push_back(entry->area);
    }
    return areas;
}

std::vector<QRectF> TimelineFilmstripStrips::changedTileAreas(const std::string& identityKey,
                                                              const QStringList& arrivedKeys) const {
    if (arrivedKeys.isEmpty()) return areasOf(identityKey);
    std::unordered_set<std::string> arrived;
    for (const QString& key : arrivedKeys) arrived.insert(key.toStdString());
    std::vector<QRectF> areas;
    for (const auto& [clipId, entry] : strips_) {
        const TimelineFilmstripStrip& strip = entry->strip;
        if (strip.identityKey != identityKey) continue;
        for (const FilmstripTilePlacement& placement : strip.placements) {
            const std::string key = TimelineFilmstripCache::memoryKey(
                strip.identityKey, strip.variant, strip.tileHeight, placement.index * placement.stepMs);
            if (!arrived.contains(key) && cache_ && cache_->holdsTile(key)) continue;
            const QRectF tile(entry->area.left() + placement.left, entry->area.top(), placement.width,
                              entry->area.height());
            const QRectF shown = tile.intersected(entry->area);
            if (!shown.isEmpty()) areas.push_back(shown);
        }
    }
    return areas;
}

}  // namespace orvelle
