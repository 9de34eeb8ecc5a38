#pragma once

#include <QImage>

#include <vector>

#include "map/paint/map_basemap.h"
#include "telemetry/model/telemetry_series_records.h"

namespace orvelle::testing {

// A basemap of `columns` × `rows` tiles of `tilePx` pixels from tile (firstX, firstY) at `zoom`,
// each tile in its own colour with a darker cross, so a picture shows which part was drawn.
MapBasemapPtr generatedBasemap(int columns, int rows, int zoom = 14, int firstX = 8000, int firstY = 5000,
                               int tilePx = 256);

// A track point at world pixel (x, y) of `zoom`, its local position `metres` east and north.
TelemetryTrackPoint pointAtWorld(int zoom, double x, double y, double speedNorm = 0.5, double eastMetres = 0.0,
                                 double northMetres = 0.0, double ctsMs = 0.0);

// A closed loop of `count` points around world pixel (cx, cy) of `zoom` with radius `radius`, its
// speed rising and falling once; local metres follow the world pixels.
TelemetryTrackPoints loopTrack(int zoom, double cx, double cy, double radius, int count);

}  // namespace orvelle::testing
