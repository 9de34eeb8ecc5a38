// The workspace's video probe: a moov payload through both track walks, and the same bytes as
// FFmpeg's description text through the text readers; also a file holding them through the moov
// box reader.
#include <QFile>

#include <cmath>

#include "fuzz_support.h"
#include "workspace/model/video_file_probe.h"

using namespace orvelle;

namespace {

// Exact match on four values: 360 and -90 are refused, so a rotation has to be reduced and snapped
// before it gets here.
bool quarterTurn(int degrees) {
    return degrees == 0 || degrees == 90 || degrees == 180 || degrees == 270;
}

void checkResult(const VideoProbeResult& result) {
    // isfinite has to be asked as well, because NaN compares false against both bounds and would
    // pass the two range tests.
    if (!std::isfinite(result.durationMs) || result.durationMs < 0.0 || result.durationMs > kProbeMaxDurationMs ||
        result.width < 0 || result.width > kProbeMaxSide || result.height < 0 || result.height > kProbeMaxSide ||
        !quarterTurn(result.rotation)) {
        fuzz::propertyFailed("the probe gives a value outside its ranges", std::to_string(result.durationMs),
                             std::to_string(result.width) + "x" + std::to_string(result.height) + " r" +
                                 std::to_string(result.rotation));
    }
    // An absent start passes; a present one may equal either bound.
    if (result.recordingStartEpochMs &&
        (*result.recordingStartEpochMs < 0 || *result.recordingStartEpochMs > kProbeMaxEpochMs)) {
        fuzz::propertyFailed("the recording start lies outside its range",
                             std::to_string(*result.recordingStartEpochMs), std::string());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    // Both moov walks share this try: when the first throws MoovReadError, the second is skipped
    // and the text readers still run.
    try {
        const Mp4MoovMetadata moov = parseMoovMetadata(bytes);
        // The track rotation may be any whole degree up to 359, while checkResult takes quarter
        // turns only, hence the snap. The unsnapped value gets its own range check below.
        VideoProbeResult result{moov.durationMs, moov.width, moov.height, snapToQuarterTurn(moov.rotation), {}};
        checkResult(result);
        if (moov.rotation < 0 || moov.rotation > 359) {
            fuzz::propertyFailed("a track rotation outside 0..359", std::to_string(moov.rotation), std::string());
        }
        const int rotation = readTrackHeaderFromMoov(bytes);
        if (rotation < 0 || rotation > 359) {
            fuzz::propertyFailed("a header rotation outside 0..359", std::to_string(rotation), std::string());
        }
    } catch (const MoovReadError&) {
    }

    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // Text that sets nothing leaves the default values in place, so those must pass checkResult
    // too.
    VideoProbeResult described;
    applyProbeText(described, text);
    checkResult(described);
    (void)parseProbeTimestamp(text);

    QFile file(fuzz::scratchFolder() + QStringLiteral("/probe.mp4"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        // Closing flushes QFile's buffer; without it, readMoovBox, which opens the file by name,
        // could see fewer bytes than were written.
        file.close();
        const std::optional<std::string> payload = readMoovBox(file.fileName());
        // No payload is a valid answer. A payload is cut from the file, so it can't outgrow the
        // input, nor may it pass kMaxMoovBytes.
        if (payload && (payload->size() > bytes.size() || payload->size() > kMaxMoovBytes)) {
            fuzz::propertyFailed("the moov payload is larger than the file", std::to_string(payload->size()),
                                 std::to_string(bytes.size()));
        }
    }
    return 0;
}
