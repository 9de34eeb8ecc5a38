#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "diagnostics/model/failure_taxonomy.h"
#include "export/model/composite_audio_mix_plan.h"

// The FFmpeg texts of an export's audio: the mix graph and its argument list, the mux of the mix
// with the encoded video, and the reading of FFmpeg's error output as a failure reason. Every
// media path goes in with "file:" in front, so a name is never taken for a protocol.

namespace orvelle {

// Where FFmpeg opens a layer's input: a layer that starts more than 10 s into its file is opened
// one second before its start ("-ss"), so FFmpeg does not decode everything before it; others
// from the beginning (0). The graph then trims relative to that point.
double audioInputSeekSeconds(const AudioMixLayer& layer);

// One chain per layer ("[i:a:s]atrim=...[ai]", times relative to audioInputSeekSeconds) and the
// chain that mixes them (amix without normalisation, so each layer's volume is its gain) into
// 48 kHz planar float stereo "[aout]". Throws StateError for no layers.
std::string buildAudioMixFilterGraph(const std::vector<AudioMixLayer>& layers);

// The mix's sound encoder: AAC at 192 kbit/s, 48 kHz, stereo. Every export's sound is this.
QStringList audioMixEncoderArguments();

// The mix into an AAC file at `outputPath`, `plan.durationSeconds` long. Each input is opened at
// its seek point and read only as far as its layer needs ("-t"), so a short clip of a long
// recording costs its own length. Throws StateError for a plan without layers.
QStringList buildAudioMixArgs(const CompositeAudioMixPlan& plan, const QString& outputPath);

// The encoded video's first video stream and the mix's first audio stream copied into
// `completedPath`, without metadata or chapters, index at the front.
QStringList buildAudioMuxArgs(const QString& videoPath, const QString& mixPath, const QString& completedPath);

// The reason FFmpeg's error output names, by the first phrase found (any letter case):
// permission, missing file, full disk, memory, time-out, missing moov atom, invalid input;
// processFailed for anything else.
FailureReason classifyFfmpegFailure(const QString& stderrText);

}  // namespace orvelle
