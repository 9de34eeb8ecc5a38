#pragma once

#include <QByteArray>
#include <QPoint>
#include <QProcess>
#include <QString>

#include "desktop/x_session.h"

namespace orvelle::testing {

// The file manager stand-in (`fake_file_manager`) on the X server: a small window at `at`
// (screen coordinates) showing one file, which a test drags out with the real pointer.
class FileManager {
public:
    FileManager(XSession& session, QPoint at, const QString& file);
    ~FileManager();
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // Whether its window came up.
    bool ready();
    // The file dragged to `to`, held across motion steps; the manager's word on how it ended
    // ("dropped copy", "refused", "cancelled").
    QByteArray dragTo(XSession& session, QPoint to);

private:
    QByteArray nextLine();

    QPoint at_;
    QProcess process_;
};

}  // namespace orvelle::testing
