#pragma once

#include <QDialog>
#include <QUrl>

#include <functional>

#include "updates/model/update_feature_gate.h"

namespace orvelle {

// "What's New in v<version>": the release notes of the running version in a 460 px wide,
// scrolling dialog, as plain text. "View changelog" opens an http or https address in the
// default browser and leaves the dialog open; "Done" closes it.
class WhatsNewDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 460;

    // `openUrl` opens an address outside the application (the desktop's browser when empty).
    WhatsNewDialog(const UpdateReleaseNotes& notes, const QString& runningVersion, QWidget* parent = nullptr,
                   std::function<bool(const QUrl&)> openUrl = {});

    // Opens the changelog when its address is http or https; false otherwise.
    bool viewChangelog();

private:
    QString changelogUrl_;
    std::function<bool(const QUrl&)> openUrl_;
};

}  // namespace orvelle
