#pragma once

#include <QObject>
#include <QUrl>

#include <vector>

namespace orvelle::testing {

// Stands in for the browser: records the addresses QDesktopServices hands to it.
class RecordingUrlHandler : public QObject {
    Q_OBJECT

public:
    std::vector<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

}  // namespace orvelle::testing
