// Numbers written as text: in JSON documents ("2.5e3" where a number belongs) and on the command
// line. A number read from the command line is finite.
#include <cmath>

#include "core/json_read.h"
#include "fuzz_support.h"
#include "main/model/command_line_options.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    const std::optional<double> number = parseDoubleText(bytes);
    if (parseDoubleOrNull(Json(std::string(bytes))) != number && !(number && std::isnan(*number))) {
        fuzz::propertyFailed("a number in a JSON text reads otherwise than the text alone", std::string(bytes), "");
    }
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (const std::optional<double> read = readCommandLineNumber(text); read && !std::isfinite(*read)) {
        fuzz::propertyFailed("a command-line number is not finite", text.toStdString(), std::to_string(*read));
    }
    readCommandLineInteger(text);
    readCommandLineInt32(text);
    return 0;
}
