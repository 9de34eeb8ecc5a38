#include "map/model/map_cache_registry.h"

#include <QFuture>

namespace orvelle {

QFuture<void> MapCacheRegistry::saveProjectSnapshot(const QString&, const QString&) {
    return QtFuture::makeReadyFuture();
}

QFuture<void> MapCacheRegistry::restoreProjectSnapshot(const QString&, const QString&) {
    return QtFuture::makeReadyFuture();
}

QFuture<void> MapCacheRegistry::deleteProjectSnapshot(const QString&, const QString&) {
    return QtFuture::makeReadyFuture();
}

}  // namespace orvelle
