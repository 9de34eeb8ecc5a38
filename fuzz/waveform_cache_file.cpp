// A waveform cache file as any earlier run, another program or a damaged disk may have left it,
// read from a real file. The reader never fails: it answers peaks or none. Peaks are never
// empty, lie in 0..1, are no more than the file's "peaks" items, and what the cache writes of
// them reads back the same.
#include <QFile>

#include <cmath>

#include "audio/model/waveform_cache_file.h"
#include "fuzz_support.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString input = fuzz::scratchFolder() + QStringLiteral("/peaks.json");
    {
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    const std::string_view bytes = fuzz::bytesOf(data, size);
    const std::optional<std::vector<double>> peaks = readWaveformCacheFile(input);
    if (size > kWaveformCacheFileMaxBytes) {
        if (peaks) fuzz::propertyFailed("an oversized file was read", std::string(bytes.substr(0, 200)), "");
        return 0;
    }
    if (peaks != parseWaveformCacheFile(bytes)) {
        fuzz::propertyFailed("the file and its text read differently", std::string(bytes), "");
    }
    if (!peaks) return 0;
    if (peaks->empty()) fuzz::propertyFailed("empty peaks were answered", std::string(bytes), "");
    for (const double peak : *peaks) {
        if (!(peak >= 0.0 && peak <= 1.0)) fuzz::propertyFailed("a peak outside 0..1", std::string(bytes), "");
    }
    const std::optional<Json> document = fuzz::jsonOf(bytes);
    if (!document || !document->is_object() || !document->contains("peaks") ||
        peaks->size() > (*document)["peaks"].size()) {
        fuzz::propertyFailed("peaks that are not the file's items", std::string(bytes), "");
    }
    const QByteArray written = waveformCacheFileText(*peaks);
    if (parseWaveformCacheFile(std::string_view(written.constData(), static_cast<std::size_t>(written.size()))) !=
        peaks) {
        fuzz::propertyFailed("written peaks do not read back", std::string(bytes), written.toStdString());
    }
    return 0;
}
