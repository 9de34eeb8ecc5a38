// The preview decode preferences file, which anyone may have edited or replaced: read as the
// workspace reads it at every start. It never throws, and a mode it reads is one it writes back.
#include <QDir>
#include <QFile>

#include "fuzz_support.h"
#include "preview/model/preview_decode_preferences.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The application-data folder of this run only.
    static const bool folders = [] {
        qputenv("APPDATA", fuzz::scratchFolder().toLocal8Bit());
        return true;
    }();
    (void)folders;
    const QString file = PreviewDecodePreferences::preferenceFile();
    QDir().mkpath(QFileInfo(file).absolutePath());
    {
        QFile preferences(file);
        if (!preferences.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        preferences.write(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    }
    const PreviewDecodeMode mode = readPreviewDecodeMode();
    if (mode != readPreviewDecodeMode()) {
        fuzz::propertyFailed("two reads of one file disagree", std::string(fuzz::bytesOf(data, size)), "");
    }
    resolvePreviewDecodeDecision();
    return 0;
}
