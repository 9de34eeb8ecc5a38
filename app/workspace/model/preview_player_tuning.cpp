/*
 * Hands the player a list of named settings one after another, in which only the decoder comes
 * from the caller.
 */
#include "workspace/model/preview_player_tuning.h"

#include <utility>

#include "workspace/model/media_player.h"

namespace orvelle {

void applyPreviewPlayerTuning(MediaPlayer& player, const QString& hwdec) {
    // Numbers and switches are written as text too, because every row goes through the same string
    // setter. A further setting needs only another row; the loop below stays as it is.
    const std::pair<const char*, QString> tuning[] = {
        {"gpu-context", QStringLiteral("angle")},
        {"gpu-hwdec-interop", QStringLiteral("all")},
        {"hwdec", hwdec},
        {"video-sync", QStringLiteral("display-vdrop")},
        {"interpolation", QStringLiteral("no")},
        {"framedrop", QStringLiteral("vo")},
        {"vd-lavc-threads", QStringLiteral("0")},
        {"vd-lavc-dr", QStringLiteral("yes")},
        {"hwdec-extra-frames", QStringLiteral("16")},
        {"scale", QStringLiteral("bilinear")},
        {"dscale", QStringLiteral("bilinear")},
        {"cscale", QStringLiteral("bilinear")},
        {"correct-downscaling", QStringLiteral("no")},
        {"sigmoid-upscaling", QStringLiteral("no")},
    };
    for (const auto& [name, value] : tuning) {
        player.setPlayerProperty(QString::fromLatin1(name), value);
    }
}

}  // namespace orvelle
