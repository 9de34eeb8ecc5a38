// Another running program with a project open: saves the project through a project library of
// its own on the projects folder, which holds it from then on, and keeps it until told to go.
//
//   project_holder_child <projects folder> <project id> <project name>
//
// Prints "held" once the save is on disk, then waits: a line "quit" on its input (or the input's
// end) ends it normally, leaving the project as a closed window does.
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFutureWatcher>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "core/json.h"
#include "diagnostics/model/crash_reporting.h"
#include "map/model/map_cache_registry.h"
#include "project/model/project.h"
#include "project/model/project_library_state.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: project_holder_child <projects folder> <project id> <project name>\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    // Named unlike its file, as the program is ("Orvelle" from "orvelle"), so a lock of a live
    // holder is judged here as the program's is.
    QCoreApplication::setApplicationName(QStringLiteral("Holder"));
    const QString root = QString::fromLocal8Bit(argv[1]);
    orvelle::CrashReporting crashReporting;
    orvelle::MapCacheRegistry mapCache(QDir(root).filePath(QStringLiteral("../holder-map-cache")));
    orvelle::ProjectLibraryState library(crashReporting, mapCache, root);
    const orvelle::Json document = {{"projectId", argv[2]},
                                    {"name", argv[3]},
                                    {"assets", orvelle::Json::array()},
                                    {"timeline", orvelle::Json::object()}};
    QFuture<std::optional<orvelle::SavedProjectInfo>> saved =
        library.saveProject(orvelle::Project::fromJson(document));
    QFutureWatcher<std::optional<orvelle::SavedProjectInfo>> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(saved);
    if (!saved.isFinished()) {
        loop.exec();
    }
    if (!saved.result()) {
        std::fprintf(stderr, "save failed\n");
        return 1;
    }
    library.setOpenProject(argv[2]);
    std::printf("held\n");
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "quit") {
            break;
        }
    }
    return 0;
}
