#pragma once

#include <QLabel>

namespace orvelle {

// A muted paragraph shown in a panel in place of its controls.
class PanelMessage : public QLabel {
    Q_OBJECT

public:
    explicit PanelMessage(const QString& text, QWidget* parent = nullptr);
};

}  // namespace orvelle
