#pragma once

#include <QString>

#include <memory>

namespace orvelle {

class CacheMaintenance;
class DiskCachedMapTileSource;
class HttpClientFactory;
class HttpMapTileSource;
class MapApiUsageLogger;
class MapBasemapProvider;
class MapCacheRegistry;
class SwitchableMapTileSession;
class WebServiceMapTileHttp;

// The map tile chain of the process: the tile endpoint of the web service behind the disk cache
// in `cacheFolder`, every request logged to the map usage log, and the one basemap provider in
// front (answered by MapBasemapProvider::shared() while the chain lives). Built once by the
// application beside the cache registry, with a signed-out session until the sign-in attaches itself.
// UI thread; the factory, maintenance and registry outlive it.
class MapTileChain {
public:
    MapTileChain(HttpClientFactory& clients, CacheMaintenance& maintenance, MapCacheRegistry& registry,
                 const QString& cacheFolder);
    ~MapTileChain();
    MapTileChain(const MapTileChain&) = delete;
    MapTileChain& operator=(const MapTileChain&) = delete;

    MapBasemapProvider& provider() { return *provider_; }
    MapApiUsageLogger& usageLog() { return *usageLog_; }
    // The session every tile request reads; the sign-in attaches itself to it.
    SwitchableMapTileSession& session() { return *session_; }

private:
    std::unique_ptr<MapApiUsageLogger> usageLog_;
    std::unique_ptr<SwitchableMapTileSession> session_;
    std::unique_ptr<WebServiceMapTileHttp> http_;
    std::unique_ptr<HttpMapTileSource> httpTiles_;
    std::unique_ptr<DiskCachedMapTileSource> diskTiles_;
    std::unique_ptr<MapBasemapProvider> provider_;
};

}  // namespace orvelle
