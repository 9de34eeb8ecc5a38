#pragma once

#include "timeline/model/video_clip.h"

namespace orvelle {

// The order in which the resolver, the playlist and the source canvas walk video clips: by
// timeline start, then track index, then clip id (as text), all ascending. A NaN start sorts
// after every number, so the order stays one that sorting can rely on.
bool videoClipBefore(const VideoClip& a, const VideoClip& b);

// The clips in videoClipBefore order; equal keys keep their list order. A list that is already in
// order is returned itself.
VideoClipList sortedVideoClips(const VideoClipList& clips);

}  // namespace orvelle
