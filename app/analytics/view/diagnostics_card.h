#pragma once

#include <QFrame>

class QCheckBox;
class QLabel;

namespace orvelle {

class DesktopAnalytics;

// The account panel's "Anonymous usage diagnostics" card: a switch bound to
// DesktopAnalytics::enabled, what is shared and what stays on the device, and the install id
// (cut after two lines). Follows the model's change notifications.
class DiagnosticsCard : public QFrame {
    Q_OBJECT

public:
    explicit DiagnosticsCard(DesktopAnalytics& analytics, QWidget* parent = nullptr);

    QCheckBox* enabledSwitch() const { return switch_; }
    QLabel* installLine() const { return installLine_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void layOutInstallLine();

    DesktopAnalytics& analytics_;
    QCheckBox* switch_;
    QLabel* installLine_;
};

// Where the account panel places the card: the card bound to `analytics`, or an empty box of
// no size when there is no analytics model.
class OptionalDiagnosticsCard : public QWidget {
    Q_OBJECT

public:
    explicit OptionalDiagnosticsCard(DesktopAnalytics* analytics, QWidget* parent = nullptr);

    DiagnosticsCard* card() const { return card_; }

private:
    DiagnosticsCard* card_ = nullptr;
};

}  // namespace orvelle
