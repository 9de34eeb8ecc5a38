/*
 * Hashes the bytes in one call and returns the digest's hex as a QString.
 */
#include "core/sha256_hex.h"

#include <QCryptographicHash>

namespace orvelle {

QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

}  // namespace orvelle
