// The compositor's "probeMedia": a file of the input's bytes probed as the channel probes a
// source, container header, streams and the display matrix side data of its video stream
// included. The answer, when there is one, has a rotation of a quarter turn and no negative size.
#include <QFile>

#include <atomic>

#include "compositor/media_probe.h"
#include "fuzz_support.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::scratchFolder() + QStringLiteral("/probe.mp4");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    const std::atomic<bool> cancel{false};
    const auto probed = runner::ProbeMediaFile(path.toStdString(), &cancel);
    if (!probed) {
        return 0;
    }
    for (const auto& [key, value] : *probed) {
        if (const int32_t* number = value.getIf<int32_t>()) {
            if (key == "containerRotation" && (*number < 0 || *number >= 360)) {
                fuzz::propertyFailed("a rotation outside a turn", key, std::to_string(*number));
            }
            if ((key == "width" || key == "height") && *number < 0) {
                fuzz::propertyFailed("a negative size", key, std::to_string(*number));
            }
        }
    }
    return 0;
}
