// Version texts as the build or the service give them: a version that normalises is three plain
// numbers, and normalising it again gives it back unchanged.
#include <QRegularExpression>

#include "fuzz_support.h"
#include "updates/model/update_state.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QString> version = UpdateState::normalizeVersion(text);
    if (!version) {
        return 0;
    }
    static const QRegularExpression plain(QStringLiteral(R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)$)"));
    if (!plain.match(*version).hasMatch()) {
        fuzz::propertyFailed("a normalised version is not three plain numbers", text.toStdString(),
                             version->toStdString());
    }
    if (UpdateState::normalizeVersion(*version) != version) {
        fuzz::propertyFailed("normalising twice changes the version", version->toStdString(), "");
    }
    return 0;
}
