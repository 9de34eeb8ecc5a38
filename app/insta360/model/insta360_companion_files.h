#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/model/work_cancellation.h"

namespace orvelle {

// The files that belong with a camera recording: an Insta360 recording's second lens, its proxy
// and GPX tracks beside it. Both the slash and the backslash separate path parts. Existence
// tests are made at the time of the call.
class Insta360CompanionFiles {
public:
    // The second lens file of a first-lens recording "VID_<date>_<time>_00_<n>.insv", when it exists.
    static std::optional<std::string> pairedLensPathFor(const QString& path);
    // The first existing low-resolution proxy of an ".insv" recording.
    static std::optional<std::string> lrvProxyPathFor(const QString& path);
    // The existing GPX files saved beside a video, in candidate order.
    static std::vector<QString> findGpxCompanions(const QString& videoPath);

    // The text after the last slash or backslash.
    static QString fileNameOf(const QString& path);
    // A file name cut before its last ".".
    static QString stemOf(const QString& name);
    // The path up to and including its last separator, then `name`.
    static QString siblingPath(const QString& path, const QString& name);
};

bool isGpxPath(const QString& path);
// A preview file the native Insta360 preview generated in its temporary folder.
bool isNativeInsta360PreviewTempFile(const QString& path);
// The number of non-empty parts of a path split at slashes and backslashes.
int64_t pathSegmentCount(const QString& path);
// The file name of a path after turning backslashes into slashes.
QString baseNameOfPath(const QString& path);

// The folders searched for a moved source recording: the user's media folders under HOME, and
// the media folder a preview name carries ("/home/<name>/<folder>"), those that exist, in order.
QStringList mediaSearchDirectories(const QString& fileName);

// The first plain file named exactly `name` with `sizeBytes` bytes at most five levels below
// `folder` (links not followed; deeper folders are not entered). Runs on a worker; none when
// nothing matches, the listing fails or `cancellation` is cancelled.
QFuture<std::optional<QString>> findFileInTree(const QString& folder, const QString& name, int64_t sizeBytes,
                                               const WorkCancellation& cancellation = WorkCancellation());
// The search itself, blocking.
std::optional<QString> findFileInTreeNow(const QString& folder, const QString& name, int64_t sizeBytes,
                                         const WorkCancellation& cancellation = WorkCancellation());

// The source recording a generated preview file was made from, found by its name and size in the
// media folders. Runs on a worker.
QFuture<std::optional<QString>> findOriginalInsvByName(const QString& previewPath,
                                                       const WorkCancellation& cancellation = WorkCancellation());
// The source recording of a generated preview file (its ".source-path" sidecar, else the name
// search), else the path itself. Runs on a worker.
QFuture<QString> resolveOriginalSourcePath(const QString& path,
                                           const WorkCancellation& cancellation = WorkCancellation());

}  // namespace orvelle
