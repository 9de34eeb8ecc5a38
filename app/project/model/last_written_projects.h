#pragma once

#include <QString>

#include <map>
#include <memory>
#include <mutex>

#include "core/file_version.h"
#include "core/json.h"

namespace orvelle {

// What the last write of each project file left on disk: the document it wrote and the identity
// of the file right after. The next write of that file takes its previous version from here
// instead of reading and parsing the file again, but only while the file on disk is still that
// very file; anything else (the file replaced, rewritten, touched or gone) makes the write read
// the disk as it always did. Shared by the writes of one repository, which run on workers.
class LastWrittenProjects {
public:
    // The document the last remembered write left at `mainPath`, while the file there still has
    // the identity it had then and every sidecar it names is there; null otherwise. Counts the
    // documents it hands out.
    std::shared_ptr<const Json> documentIfUnchanged(const QString& mainPath);
    void remember(const QString& mainPath, const FileIdentity& identity, std::shared_ptr<const Json> document);
    // A write that failed part-way or a deleted project: nothing is known about the file now.
    void forget(const QString& mainPath);

    // How many writes took their previous version from here rather than from the disk.
    int documentsHandedOut() const;

private:
    struct Written {
        FileIdentity identity;
        std::shared_ptr<const Json> document;
    };

    // Guards written_ and handedOut_.
    mutable std::mutex mutex_;
    std::map<QString, Written> written_;
    int handedOut_ = 0;
};

}  // namespace orvelle
