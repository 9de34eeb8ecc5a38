// The update service's status answer on outside text: the reader accepts an object or refuses it
// with its documented type error, and what it accepts keeps the rules the status is read by
// (trimmed, non-empty bullets; a lower-case digest).
#include "fuzz_support.h"
#include "updates/model/update_status_snapshot.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<Json> document = fuzz::jsonOf(fuzz::bytesOf(data, size));
    if (!document || !document->is_object()) {
        return 0;
    }
    try {
        const UpdateStatusSnapshot status = UpdateStatusSnapshot::fromJson(*document);
        if (status.releaseNotes) {
            for (const QString& bullet : status.releaseNotes->bullets) {
                if (bullet.isEmpty() || bullet != bullet.trimmed()) {
                    fuzz::propertyFailed("a bullet is empty or untrimmed", bullet.toStdString(), "");
                }
            }
        }
        if (status.installer && status.installer->sha256 &&
            *status.installer->sha256 != status.installer->sha256->toLower()) {
            fuzz::propertyFailed("the digest is not lower-cased", status.installer->sha256->toStdString(), "");
        }
    } catch (const StrictReadError&) {
    }
    return 0;
}
