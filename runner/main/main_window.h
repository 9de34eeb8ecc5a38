#pragma once

#include <memory>

#include <QMainWindow>

#include "channels/app_entry.h"
#include "channels/channel_messenger.h"
#include "channels/ui_thread_poster.h"

namespace orvelle::runner {

// The program's one window. It owns the UI-thread poster and the channel messenger, and hosts
// the application library in its content area for the window's whole life.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow(QStringList arguments, QString dataFolder, QWidget* parent = nullptr);
    ~MainWindow() override;

    channels::ChannelMessenger& messenger() { return messenger_; }

private:
    // Stops late work from other threads first, then lets the application go.
    void tearDown();

    channels::UiThreadPoster poster_;
    channels::ChannelMessenger messenger_;
    std::unique_ptr<channels::AppInstance> application_;
};

}  // namespace orvelle::runner
