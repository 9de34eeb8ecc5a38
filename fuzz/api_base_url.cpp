// The web-service base address from the environment: an accepted address is an allowed origin
// and reads as itself again.
#include <QUrl>

#include "fuzz_support.h"
#include "main/model/api_base_url.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const QString normalized = normalizedApiBaseUrl(text);
    if (normalized.isEmpty()) {
        return 0;
    }
    if (!isAllowedServiceUrl(QUrl(normalized))) {
        fuzz::propertyFailed("an accepted base address is not an allowed origin", text.toStdString(),
                             normalized.toStdString());
    }
    if (normalizedApiBaseUrl(normalized) != normalized) {
        fuzz::propertyFailed("an accepted base address does not read as itself", text.toStdString(),
                             normalized.toStdString());
    }
    return 0;
}
