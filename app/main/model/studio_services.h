#pragma once

#include <QString>

namespace orvelle {

class CacheMaintenance;
class CrashReporting;
class HttpClientFactory;
class MapCacheRegistry;
class SubprocessRegistry;

// The process-wide services the entry owns and hands to the root object and its models.
struct StudioServices {
    HttpClientFactory& httpClients;
    CrashReporting& crashReporting;
    SubprocessRegistry& subprocesses;
    CacheMaintenance& cacheMaintenance;
    MapCacheRegistry& mapCache;
    QString programFolder;  // empty: the running program's folder
};

}  // namespace orvelle
