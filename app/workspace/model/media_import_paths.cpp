/*
 * Decides by name which paths the workspace takes as video or audio, and words the questions and
 * messages about matching GPS sources. The two extension tables drive the path checks and the
 * dialog's list, and existingVideoPaths adds a look at the disk to the name check. Nothing here
 * keeps state between calls, and one template does both asset counts.
 */
#include "workspace/model/media_import_paths.h"

#include <QFileInfo>

#include <array>
#include <set>
#include <string>

namespace orvelle {

namespace {

constexpr std::array<const char*, 5> kImportVideoExtensions{"mp4", "mov", "m4v", "insv", "360"};
// "mp4" and "mov" stand in both tables, so such a path passes the video check and the audio check.
constexpr std::array<const char*, 13> kImportAudioExtensions{"wav", "aiff", "aif", "flac", "mp3",  "aac", "m4a",
                                                             "mp4", "mov",  "ogg", "oga",  "opus", "webm"};

// How many different assets one side of the matches names.
template <typename AssetPtr>
std::size_t distinctMatchAssets(const GpsTelemetryMatches& matches, AssetPtr GpsTelemetryMatch::*side) {
    std::set<std::string> ids;
    for (const GpsTelemetryMatch& match : matches) {
        // A match without an asset on this side is skipped, and the set drops repeats: ids a, a, b
        // count as 2.
        if (const auto& asset = match.*side) {
            ids.insert(asset->assetId);
        }
    }
    return ids.size();
}

}  // namespace

bool isSupportedVideoPath(const QString& path) {
    const QString lower = path.toLower();
    for (const char* extension : kImportVideoExtensions) {
        // The dot is part of the comparison, so "Clip.MP4" passes once lowered while "clipmp4"
        // does not.
        if (lower.endsWith(QLatin1Char('.') + QLatin1String(extension))) {
            return true;
        }
    }
    return false;
}

bool isSupportedAudioPath(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        return false;
    }
    // All the text after the last dot must equal an extension, so "a.mp3/b" yields "mp3/b" and is
    // refused.
    const QString extension = path.mid(dot + 1).toLower();
    for (const char* supported : kImportAudioExtensions) {
        if (extension == QLatin1String(supported)) {
            return true;
        }
    }
    return false;
}

QStringList videoFileDialogExtensions() {
    QStringList extensions;
    for (const char* extension : kImportVideoExtensions) {
        extensions << QString::fromLatin1(extension);
    }
    return extensions;
}

QStringList existingVideoPaths(const QStringList& paths) {
    QStringList kept;
    for (const QString& path : paths) {
        // The name is tested first, so the disk is not asked about paths that could not be kept
        // anyway.
        if (isSupportedVideoPath(path) && QFileInfo(path).isFile()) {
            kept << path;
        }
    }
    return kept;
}

QString fileNameAfterLastSlash(const QString& path) {
    // Without a "/" lastIndexOf gives -1, so the cut starts at 0 and the whole text comes back.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

std::size_t distinctGpsAssetCount(const GpsTelemetryMatches& matches) {
    return distinctMatchAssets(matches, &GpsTelemetryMatch::gpsAsset);
}

std::size_t distinctVideoAssetCount(const GpsTelemetryMatches& matches) {
    return distinctMatchAssets(matches, &GpsTelemetryMatch::mediaAsset);
}

QString gpsMatchPromptForVideo(std::size_t gpsSourceCount) {
    return QStringLiteral("Use %1 matching GPS %2 for this video?")
        .arg(gpsSourceCount)
        .arg(gpsSourceCount == 1 ? QStringLiteral("source") : QStringLiteral("sources"));
}

QString gpsMatchPromptForEmbeddedGps(const QString& gpsName, std::size_t videoCount) {
    // Joined, not formatted: a file name may hold "%1".
    return QStringLiteral("Use ") + gpsName + QStringLiteral(" for ") + QString::number(videoCount) +
           (videoCount == 1 ? QStringLiteral(" matching video?") : QStringLiteral(" matching videos?"));
}

QString gpsCombinedWithVideosMessage(std::size_t videoCount) {
    return QStringLiteral("GPS combined with %1 matching %2.")
        .arg(videoCount)
        .arg(videoCount == 1 ? QStringLiteral("video") : QStringLiteral("videos"));
}

}  // namespace orvelle
