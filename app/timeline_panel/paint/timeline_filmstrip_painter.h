#pragma once

#include <QRectF>
#include <QString>

#include <string>
#include <vector>

#include "timeline_panel/model/filmstrip_grid.h"

class QPainter;

namespace orvelle {

class TimelineFilmstripCache;

// What one video clip's strip shows: the tiles of its asset laid out across the strip, turned
// by the clip's quarter turns; without an asset or tiles, the placeholder of the seed.
struct TimelineFilmstripStrip {
    // Empty without an asset identity.
    std::string identityKey;
    std::string variant;
    int tileHeight = kFilmstripSmallTileHeight;
    std::vector<FilmstripTilePlacement> placements;
    int quarterTurns = 0;
    QString placeholderSeed;

    bool operator==(const TimelineFilmstripStrip&) const = default;
};

// Draws a strip into `area` (placements are relative to its left edge): per tile the memory tile,
// else the nearest time the cache holds at that height, else the asset's poster, else nothing;
// each picture covers its tile, cut to the area, with a 1 px separator at every inner tile edge.
class TimelineFilmstripPainter {
public:
    TimelineFilmstripPainter(TimelineFilmstripCache* cache, const TimelineFilmstripStrip& strip)
        : cache_(cache), strip_(strip) {}

    void paint(QPainter& painter, const QRectF& area) const;

private:
    TimelineFilmstripCache* cache_;
    const TimelineFilmstripStrip& strip_;
};

}  // namespace orvelle
