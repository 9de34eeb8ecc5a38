/*
 * Builds the tile chain from the inside out: each stage is handed objects made before it, so the
 * members' declaration order must follow these dependencies. Destruction runs in reverse, provider
 * first.
 */
#include "main/view/map_tile_chain.h"

#include "main/model/web_service_map_tile_http.h"
#include "map/model/disk_cached_map_tile_source.h"
#include "map/model/http_map_tile_source.h"
#include "map/model/map_api_usage_logger.h"
#include "map/model/map_cache_registry.h"
#include "map/paint/map_basemap_provider.h"

namespace orvelle {

MapTileChain::MapTileChain(HttpClientFactory& clients, CacheMaintenance& maintenance, MapCacheRegistry& registry,
                           const QString& cacheFolder)
    : usageLog_(std::make_unique<MapApiUsageLogger>(defaultMapApiUsageLogFile())),
      session_(std::make_unique<SwitchableMapTileSession>()),
      http_(std::make_unique<WebServiceMapTileHttp>(clients)),
      httpTiles_(std::make_unique<HttpMapTileSource>(*http_, *session_, *usageLog_)),
      diskTiles_(std::make_unique<DiskCachedMapTileSource>(*httpTiles_, cacheFolder)),
      provider_(std::make_unique<MapBasemapProvider>(*diskTiles_, cacheFolder, &maintenance, &registry)) {
    MapBasemapProvider::setShared(provider_.get());
}

MapTileChain::~MapTileChain() {
    // The shared pointer is cleared only if it still names this chain's provider, so a provider
    // set by someone else since then stays in place.
    if (MapBasemapProvider::shared() == provider_.get()) {
        MapBasemapProvider::setShared(nullptr);
    }
}

}  // namespace orvelle
