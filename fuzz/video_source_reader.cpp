// The preview's video reader: a file of the input's bytes opened, its video stream chosen and its
// first pictures decoded and converted, which must stay within the size the reader promises.
#include <QFile>

#include "fuzz_support.h"
#include "media/video_source_reader.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::scratchFolder() + QStringLiteral("/source.mp4");
    {
        // The inner block ends this QFile's life before Open runs, so the bytes are flushed and
        // the reader sees the whole input.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    // The 4096 here is the side limit the picture check below repeats; change both together.
    const runner::VideoOpenResult opened = runner::VideoSourceReader::Open(path.toStdString(), 0, 4096);
    if (!opened.reader) {
        return 0;
    }
    // Eight reads bound the time spent on one input. A read that gives no picture uses up a turn
    // as well.
    for (int read = 0; read < 8; ++read) {
        const runner::VideoRead frame = opened.reader->Read();
        if (frame.kind == runner::VideoReadKind::endOfStream || frame.kind == runner::VideoReadKind::failed) {
            break;
        }
        if (frame.kind != runner::VideoReadKind::picture) {
            continue;
        }
        const runner::Nv12Picture& picture = frame.picture;
        // Sides are tested before they are cast and multiplied. A 640x480 picture needs 307200
        // luma bytes and, with 320x240 chroma pairs, 153600 chroma bytes.
        if (picture.width <= 0 || picture.height <= 0 || picture.width > 4096 || picture.height > 4096 ||
            picture.luma.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) ||
            picture.chroma.size() !=
                static_cast<size_t>(picture.chromaWidth()) * 2 * static_cast<size_t>(picture.chromaHeight())) {
            fuzz::propertyFailed("a picture does not have the size the reader promised",
                                 std::to_string(picture.width) + "x" + std::to_string(picture.height),
                                 std::to_string(picture.luma.size()) + "+" + std::to_string(picture.chroma.size()));
        }
    }
    // Rewinding must also work after the loop ended on end of stream or a failure; the outcome of
    // this last read doesn't matter.
    opened.reader->Seek(0);
    opened.reader->Read();
    return 0;
}
