#pragma once

#include <QString>

namespace orvelle {

// Joins path parts with single '/' separators, whatever slashes the parts end or start with.
QString joinPath(const QString& first, const QString& second);

template <typename... Rest>
QString joinPath(const QString& first, const QString& second, const Rest&... rest) {
    return joinPath(joinPath(first, second), rest...);
}

}  // namespace orvelle
