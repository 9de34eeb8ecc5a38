// FFmpeg's and ffprobe's text about a file the user imports as audio: ffprobe's JSON, FFmpeg's
// banner and its duration line, and the stream lines the drop sorting reads. Every answer must be
// a sound no-audio value or facts within their ranges.
#include <string>

#include "audio/model/audio_probe.h"
#include "audio/model/media_stream_probe.h"
#include "fuzz_support.h"

using namespace orvelle;

namespace {

void expectSaneAudioFacts(const AudioProbeResult& result, const std::string& input) {
    if (result.durationMs < 0 || result.sampleRate < 0 || result.channelCount < 0) {
        fuzz::propertyFailed("audio facts out of range", input,
                             std::to_string(result.durationMs) + " " + std::to_string(result.sampleRate) + " " +
                                 std::to_string(result.channelCount));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const std::string input(bytes);
    if (parseFfmpegDurationMs(text) < 0) {
        fuzz::propertyFailed("a negative duration from the banner", input, "");
    }
    if (const std::optional<AudioProbeResult> probed = parseFfprobeAudioOutput(text)) {
        expectSaneAudioFacts(*probed, input);
    }
    expectSaneAudioFacts(parseFfmpegAudioBanner(text), input);
    const MediaStreamProbeResult streams = parseMediaStreamProbeOutput(text);
    if (!text.contains(QLatin1String("Stream #")) && (streams.hasAudio || streams.hasVideo)) {
        fuzz::propertyFailed("streams found in a text without stream lines", input, "");
    }
    return 0;
}
