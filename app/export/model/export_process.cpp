#include "export/model/export_process.h"

#include "util/model/subprocess_registry.h"

namespace orvelle {

QFuture<std::shared_ptr<QProcess>> startExportProcess(SubprocessRegistry& registry, const QString& executable,
                                                      const QStringList& arguments, bool reportFailure) {
    SubprocessStartOptions options;
    options.reportFailure = reportFailure;
    return registry.start(executable, arguments, SubprocessTag::export_, options);
}

}  // namespace orvelle
