// Raw bytes that reach the program as text (command-line arguments, channel texts): valid UTF-8
// comes through exactly, anything else as an empty text.
#include "fuzz_support.h"
#include "main/strict_utf8.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    const bool valid = runner::isValidUtf8(bytes);
    const QByteArray text = runner::textFromStrictUtf8(bytes).toUtf8();
    const std::string_view expected = valid ? bytes : std::string_view();
    if (std::string_view(text.constData(), static_cast<size_t>(text.size())) != expected) {
        fuzz::propertyFailed(valid ? "valid UTF-8 did not come through exactly" : "invalid UTF-8 came through",
                             std::string(bytes), text.toStdString());
    }
    return 0;
}
