#include "main/view/application_instance.h"

#include <variant>

#include <QVBoxLayout>
#include <QWidget>
#include <QtDebug>

#include "canvas/paint/font_registry.h"
#include "main/model/diagnostic_harness_options.h"
#include "shell/model/desktop_menu_bridge.h"
#include "shell/view/project_file_menu_strip.h"
#include "state/model/app_menu_state.h"

namespace orvelle {

ApplicationInstance::ApplicationInstance(const channels::AppLaunch& launch) : launch_(launch) {
    // Every painter, preview and export alike, draws with the bundled typefaces; none is fetched.
    const auto fonts = loadBundledFonts(bundledFontsFolder());
    if (!fonts.failedFiles.isEmpty()) {
        qWarning() << "bundled fonts that did not load:" << fonts.failedFiles;
    }
    if (launch_.hostWidget) {
        root_ = new QWidget(launch_.hostWidget);
        root_->setObjectName(QStringLiteral("orvelleRoot"));
        auto* layout = launch_.hostWidget->layout();
        if (!layout) {
            layout = new QVBoxLayout(launch_.hostWidget);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        layout->addWidget(root_);
    }
    if (std::holds_alternative<StudioLaunch>(chooseLaunchMode(launch_.arguments))) {
        startStudio();
    }
}

ApplicationInstance::~ApplicationInstance() {
    detach();
}

void ApplicationInstance::startStudio() {
    menu_ = std::make_unique<AppMenuState>();
    if (launch_.messenger) {
        // No update check is wired yet: "Check for Updates..." is answered at once.
        menuBridge_ =
            std::make_unique<DesktopMenuBridge>(*launch_.messenger, *menu_, DesktopMenuBridge::CheckForUpdates());
        menuBridge_->install();
    }
    if (root_) {
        auto* layout = new QVBoxLayout(root_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(new ProjectFileMenuStrip(*menu_, root_));
        layout->addStretch(1);
    }
}

void ApplicationInstance::detach() {
    if (detached_) {
        return;
    }
    detached_ = true;
    // The channels go away after detach; the handler must not outlive them.
    menuBridge_.reset();
}

}  // namespace orvelle

std::unique_ptr<orvelle::channels::AppInstance> orvelleStartApplication(const orvelle::channels::AppLaunch& launch) {
    return std::make_unique<orvelle::ApplicationInstance>(launch);
}
