#pragma once

#include <QString>

namespace orvelle {

class CacheMaintenance;
class CrashReporting;
class HttpClientFactory;
class MapBasemapProvider;
class MapCacheRegistry;
class SubprocessRegistry;
class SwitchableMapTileSession;

// The process-wide services the entry owns and hands to the root object and its models.
struct StudioServices {
    HttpClientFactory& httpClients;
    CrashReporting& crashReporting;
    SubprocessRegistry& subprocesses;
    CacheMaintenance& cacheMaintenance;
    MapCacheRegistry& mapCache;
    QString programFolder;  // empty: the running program's folder
    // The map basemaps of previews and exports; none before the map tile chain exists (maps then
    // draw without a basemap).
    MapBasemapProvider* basemaps = nullptr;
    // The tile chain's session, which the sign-in fills while it exists; none without the chain.
    SwitchableMapTileSession* mapTileSession = nullptr;
};

}  // namespace orvelle
