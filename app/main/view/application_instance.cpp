#include "main/view/application_instance.h"

#include <QVBoxLayout>
#include <QWidget>

namespace orvelle {

ApplicationInstance::ApplicationInstance(const channels::AppLaunch& launch) : launch_(launch) {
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
}

ApplicationInstance::~ApplicationInstance() { detach(); }

void ApplicationInstance::detach() {
    if (detached_) {
        return;
    }
    detached_ = true;
}

}  // namespace orvelle

std::unique_ptr<orvelle::channels::AppInstance> orvelleStartApplication(const orvelle::channels::AppLaunch& launch) {
    return std::make_unique<orvelle::ApplicationInstance>(launch);
}
