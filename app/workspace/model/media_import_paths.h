#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <vector>

#include "gps/model/gps_telemetry_match.h"

namespace orvelle {

// The endings the workspace opens as video: ".mp4", ".mov", ".m4v", ".insv" and ".360", whatever
// the case. Only the name is looked at.
bool isSupportedVideoPath(const QString& path);

// The text after the last "." names a sound format the audio import takes; a path without "."
// never does.
bool isSupportedAudioPath(const QString& path);

// The extensions of the "Open Video" file dialog's one type group, "Video".
QStringList videoFileDialogExtensions();

// Dropped or chosen paths that are video by name and are regular files now, in their order.
// Folders, devices, sockets and missing files are left out.
QStringList existingVideoPaths(const QStringList& paths);

// The name a message shows for a path: the text after the last "/".
QString fileNameAfterLastSlash(const QString& path);

// How many different GPS assets, or video assets, the matches name.
std::size_t distinctGpsAssetCount(const GpsTelemetryMatches& matches);
std::size_t distinctVideoAssetCount(const GpsTelemetryMatches& matches);

// "Use 2 matching GPS sources for this video?"
QString gpsMatchPromptForVideo(std::size_t gpsSourceCount);
// "Use <name> for 1 matching video?"
QString gpsMatchPromptForEmbeddedGps(const QString& gpsName, std::size_t videoCount);
// "GPS combined with 3 matching videos."
QString gpsCombinedWithVideosMessage(std::size_t videoCount);

}  // namespace orvelle
