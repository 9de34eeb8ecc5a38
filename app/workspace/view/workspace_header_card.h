#pragma once

#include <QWidget>

#include <optional>

#include "workspace/model/account_session_reader.h"
#include "workspace/model/telemetry_status_view.h"

class QBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

namespace orvelle {

class ProjectNameChip;
class UserAvatarButton;
class VideoWorkspaceState;
class WorkspaceDialogs;

// The top card of the workspace: the project name chip and the telemetry status pill, then
// "Update available", "Export" and the account avatar; below them, while the telemetry has a problem, the message
// with "View telemetry", "Telemetry tips" and "Repair telemetry". One row when wide, stacked under
// 700 px. Holds no state of its own: rebuilt from the workspace and its models, touching its
// widgets only when what they show differs from what they showed last (the workspace and the
// project change on every edit, the header's values seldom). Texts that come from files (the
// project name, the pill and message) are shown as plain text.
class WorkspaceHeaderCard : public QWidget {
    Q_OBJECT

public:
    static constexpr int kNarrowWidth = 700;

    // `dialogs` opens the telemetry tips; `session` may be null (no accounts yet: "Log in").
    WorkspaceHeaderCard(VideoWorkspaceState& state, WorkspaceDialogs* dialogs, const AccountSessionReader* session,
                        QWidget* parent = nullptr);

    void rebuild();

    QPushButton* statusPill() const { return pill_; }
    QPushButton* updateButton() const { return update_; }
    QPushButton* exportButton() const { return export_; }
    QPushButton* repairButton() const { return repair_; }
    QPushButton* viewTelemetryButton() const { return viewTelemetry_; }
    QPushButton* tipsButton() const { return tips_; }
    UserAvatarButton* avatar() const { return avatar_; }
    QLabel* bannerMessage() const { return banner_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Every value the card shows, read from the models in one place.
    struct Look {
        QString name;
        TelemetryStatusView status;
        bool pillClickable = false;
        bool updateShown = false;
        bool exportShown = false;
        bool exportOpen = false;
        std::optional<QString> sessionEmail;
        bool signedIn = false;
        bool accountOpen = false;
        bool repairable = false;
        bool repairing = false;

        bool operator==(const Look&) const = default;
    };

    Look currentLook() const;
    void showLook(const Look& look);
    void applyWidthLayout();

    VideoWorkspaceState& state_;
    WorkspaceDialogs* dialogs_ = nullptr;
    const AccountSessionReader* session_ = nullptr;
    QBoxLayout* rows_ = nullptr;
    QWidget* titleGroup_ = nullptr;
    QWidget* actionGroup_ = nullptr;
    QWidget* telemetryLine_ = nullptr;
    ProjectNameChip* nameChip_ = nullptr;
    QPushButton* pill_ = nullptr;
    QPushButton* update_ = nullptr;
    QPushButton* export_ = nullptr;
    UserAvatarButton* avatar_ = nullptr;
    QLabel* banner_ = nullptr;
    QPushButton* viewTelemetry_ = nullptr;
    QPushButton* tips_ = nullptr;
    QPushButton* repair_ = nullptr;
    bool narrow_ = false;
    std::optional<Look> shown_;
};

}  // namespace orvelle
