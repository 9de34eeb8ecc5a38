#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "timeline/model/spherical_viewport.h"

// What turns missing filmstrip tiles into JPEG files, and the rules both kinds of extraction share:
// a tile is written beside its final name and renamed only when it is a whole JPEG, so a killed
// or stuck writer never leaves a truncated picture under a tile name.

namespace orvelle {

struct FilmstripAssetIdentity;

struct FilmstripFrameRequest {
    double seekMs = 0.0;
    QString outputPath;
};

struct FilmstripSphericalFrameRequest {
    double seekMs = 0.0;
    QString outputPath;
    SphericalViewport viewport;
};

// Asked between the steps of an extraction: true when its tiles are no longer worth making.
using FilmstripCancelled = std::function<bool()>;

// Flat sources: one flag per request, in order; never fails.
class FilmstripFrameExtractor {
public:
    virtual ~FilmstripFrameExtractor() = default;
    virtual QFuture<std::vector<bool>> extractFrames(const std::vector<FilmstripFrameRequest>& requests, int tileHeight,
                                                     FilmstripCancelled cancelled, const QString& sourcePath) = 0;
};

// 360 sources: one flag per request, in order; never fails.
class FilmstripSphericalStillExtractor {
public:
    virtual ~FilmstripSphericalStillExtractor() = default;
    virtual QFuture<std::vector<bool>> extractStills(const FilmstripAssetIdentity& identity,
                                                     const std::vector<FilmstripSphericalFrameRequest>& requests,
                                                     int tileHeight, FilmstripCancelled cancelled) = 0;
};

// Where a tile is written before it is known to be whole: "<tile path>.part".
QString filmstripPartPath(const QString& tilePath);
// Whether the file is a regular file that ends in the JPEG end marker (FF D9).
bool isCompleteJpegFile(const QString& path);
// For each tile path in order: when `accept` and its part is a whole JPEG, the part becomes the
// tile; any part left is deleted. True where a non-empty tile file exists afterwards. Blocking
// file work: run it on a worker.
std::vector<bool> settleFilmstripParts(const QStringList& tilePaths, bool accept);
// Whether `path` names a regular file (not a folder, a device or a pipe); links are followed.
bool isRegularSourceFile(const QString& path);

}  // namespace orvelle
