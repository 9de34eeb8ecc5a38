#pragma once

#include <QByteArray>
#include <QString>

namespace orvelle {

// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal digits (cache keys, file names).
QString sha256Hex(const QByteArray& bytes);

}  // namespace orvelle
