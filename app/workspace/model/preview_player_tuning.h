#pragma once

#include <QString>

namespace orvelle {

class MediaPlayer;

// The playback engine's settings for a preview player (the workspace's and the timeline's hover
// player): the decoder `hwdec`, dropped frames over a late display, no interpolation, bilinear
// scaling. A setting the engine refuses is skipped.
void applyPreviewPlayerTuning(MediaPlayer& player, const QString& hwdec);

}  // namespace orvelle
