// A filmstrip frame file as FFmpeg left it (or anything else in its place): the filmstrip checks
// that it is a whole JPEG before it takes it as a tile. The answer must not depend on how often
// it is asked, and a tile is settled from it exactly when it is whole.
#include <QFile>

#include "fuzz_support.h"
#include "timeline_panel/model/filmstrip_frame_extraction.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::scratchFolder() + QStringLiteral("/frame.jpg");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    const bool complete = isCompleteJpegFile(path);
    if (complete != isCompleteJpegFile(path)) {
        fuzz::propertyFailed("two checks of one file disagree", std::string(fuzz::bytesOf(data, size)), "");
    }
    if (complete != (size >= 4 && data[size - 2] == 0xFF && data[size - 1] == 0xD9)) {
        fuzz::propertyFailed("the check does not follow the JPEG end marker", std::string(fuzz::bytesOf(data, size)),
                             complete ? "taken" : "refused");
    }
    // Settling the frame as a part of a tile leaves a non-empty tile exactly when it was whole.
    const QString tile = fuzz::scratchFolder() + QStringLiteral("/tile.jpg");
    QFile::remove(tile);
    QFile::remove(filmstripPartPath(tile));
    QFile::copy(path, filmstripPartPath(tile));
    const std::vector<bool> settled = settleFilmstripParts({tile}, true);
    if (settled.size() != 1 || settled[0] != complete) {
        fuzz::propertyFailed("a settled tile does not follow the check", std::string(fuzz::bytesOf(data, size)), "");
    }
    return 0;
}
