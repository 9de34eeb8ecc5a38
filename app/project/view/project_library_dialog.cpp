/*
 * Draws the saved projects held by the shared library model and turns tile presses into an answer
 * or a deletion. The constructor draws what the model already holds, the first show asks for a
 * refresh, and each changed signal after that rebuilds the body. Opening stores the entry in
 * chosen_ and accepts; deleting first asks a question, then waits for the model's reply and shows
 * a notice. Both paths respect closed_, which done sets before it emits projectChosen.
 */
#include "project/view/project_library_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "project/view/dialog_parts.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"
#include "theme/view/confirm_dialog.h"
#include "theme/view/elided_text_label.h"
#include "theme/view/transient_notice.h"

namespace orvelle {

namespace {

// Glyphs of the studio's icon font that only this dialog uses.

QString quoted(const std::string& name) {
    return QStringLiteral("\"%1\"").arg(QString::fromStdString(name));
}

}  // namespace

ProjectLibraryDialog::ProjectLibraryDialog(ProjectLibraryState& library, QWidget* parent,
                                           std::optional<std::string> openProjectId)
    : QDialog(parent), library_(library), openProjectId_(std::move(openProjectId)) {
    setModal(true);
    setWindowTitle(QStringLiteral("Projects"));
    setFixedSize(560, 520);
    setPalette(theme::studioPalette());
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout();
    header->addWidget(iconLabel(theme::glyph::folder, 22, this));
    auto* title = new QLabel(QStringLiteral("Projects"), this);
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = title->font();
    titleFont.setPixelSize(18);
    titleFont.setBold(true);
    title->setFont(titleFont);
    header->addWidget(title, 1);
    auto* close = iconButton(theme::glyph::close, QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("projectLibraryClose"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    layout->addLayout(header);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    auto* body = new QWidget(this);
    bodyLayout_ = new QVBoxLayout(body);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(body, 1);
    notice_ = new TransientNotice(this);

    // Connected before the first draw. That draw is called directly because the model need not
    // emit changed just because a dialog opened.
    connect(&library_, &ProjectLibraryState::changed, this, &ProjectLibraryDialog::rebuildBody);
    rebuildBody();
}

void ProjectLibraryDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown again after being hidden; the flag keeps the refresh to one per
    // dialog.
    if (refreshAsked_) {
        return;
    }
    refreshAsked_ = true;
    // After the first frame, and not once the dialog has been closed.
    QTimer::singleShot(0, this, [this] {
        if (!closed_) {
            library_.refreshProjects();
        }
    });
}

// Replaces the whole body with one of four views: progress, error, empty message or list. Progress
// and error need an empty list, so 3 known projects stay visible while a refresh runs or after it
// fails.
void ProjectLibraryDialog::rebuildBody() {
    clearLayout(bodyLayout_);
    const auto& projects = library_.projects();
    QWidget* content = nullptr;
    if (library_.isBusy() && projects.empty()) {
        auto* progress = new QProgressBar();
        progress->setObjectName(QStringLiteral("projectLibraryProgress"));
        // Equal minimum and maximum make the bar a busy indicator with no percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        content = progress;
    } else if (library_.errorText() && projects.empty()) {
        content = messageState(theme::glyph::warning, QStringLiteral("Could not load projects"), *library_.errorText());
    } else if (projects.empty()) {
        content = messageState(theme::glyph::folder, QStringLiteral("No saved projects yet"),
                               QStringLiteral("Save this project to add it to your library."));
    } else {
        auto* scroll = new QScrollArea();
        scroll->setWidgetResizable(true);
        auto* list = new QWidget(scroll);
        auto* rows = new QVBoxLayout(list);
        for (const SavedProjectInfo& info : projects) {
            auto* tile = new ProjectTile(info, keptBecause(info));
            // The handlers hold their own copy of info, because the model's list can change while
            // the tile or a question is still up.
            connect(tile, &ProjectTile::deletePressed, this, [this, info] { askToDelete(info); });
            connect(tile, &ProjectTile::openPressed, this, [this, info] {
                // Must be set before accept, which runs done, and done reads it.
                chosen_ = info;
                accept();
            });
            rows->addWidget(tile);
        }
        rows->addStretch(1);
        scroll->setWidget(list);
        content = scroll;
    }
    // The content was created without a parent; adding it to the layout gives it to the body
    // widget, so the next clearLayout disposes of it.
    bodyLayout_->addWidget(content);
}

// Builds a panel with a large icon over a title and a text, centred vertically by equal stretches
// above and below. It has no parent, so the caller must put it in a layout.
QWidget* ProjectLibraryDialog::messageState(char16_t glyph, const QString& title, const QString& text) {
    auto* panel = new QWidget();
    panel->setObjectName(QStringLiteral("projectLibraryMessage"));
    auto* layout = new QVBoxLayout(panel);
    layout->addStretch(1);
    layout->addWidget(iconLabel(glyph, 40, panel));
    for (const QString& line : {title, text}) {
        auto* label = new QLabel(line, panel);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    layout->addStretch(1);
    return panel;
}

std::optional<QString> ProjectLibraryDialog::keptBecause(const SavedProjectInfo& info) const {
    // An empty openProjectId_ equals no id, so with no open project named every entry may be
    // deleted.
    if (info.projectId != openProjectId_) {
        return std::nullopt;
    }
    return QStringLiteral("%1 is open. Start a new project or open another one before deleting it.")
        .arg(quoted(info.name));
}

void ProjectLibraryDialog::askToDelete(const SavedProjectInfo& info) {
    // The tile already disables its button for the open project; checking again keeps the rule for
    // any call that reaches this point.
    if (keptBecause(info)) {
        return;
    }
    // The name is broken anywhere it must be: a name without spaces ran past the dialog's edge.
    auto* text = new ElidedTextLabel(
        QStringLiteral("Delete %1 from your saved projects? This cannot be undone.").arg(quoted(info.name)));
    text->setObjectName(QStringLiteral("deleteProjectText"));
    QDialog* question = confirmDialog(this, ConfirmDialogParts{.name = QStringLiteral("deleteProjectDialog"),
                                                               .title = QStringLiteral("Delete project?"),
                                                               .body = text,
                                                               .acceptText = QStringLiteral("Delete"),
                                                               .destructive = true});
    // The deletion starts when the question is accepted, not when it opens. The reply is bound to
    // this dialog as context, so it runs on the dialog's thread and is not delivered after the
    // dialog is destroyed. closed_ is tested both before deleting and before the notice, since the
    // dialog may close, yet still exist, at either point.
    connect(question, &QDialog::accepted, this, [this, info] {
        if (closed_) {
            return;
        }
        // The refreshed list drops the tile before the answer comes, so the notice belongs to
        // the dialog, which is still there to show it.
        library_.deleteProject(info.projectId).then(this, [this, info](bool deleted) {
            if (closed_) {
                return;
            }
            notice_->showMessage((deleted ? QStringLiteral("Deleted %1.") : QStringLiteral("Could not delete %1."))
                                     .arg(quoted(info.name)));
        });
    });
    question->open();
}

void ProjectLibraryDialog::done(int result) {
    if (closed_) {
        return;
    }
    // Set before the base call so that re-entry from its signals returns early and projectChosen
    // is emitted once. A cancelled dialog reports none, whatever chosen_ holds.
    closed_ = true;
    QDialog::done(result);
    emit projectChosen(result == QDialog::Accepted ? chosen_ : std::nullopt);
}

}  // namespace orvelle
