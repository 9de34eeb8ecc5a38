#include "ai/view/re_zazeze_collection.h"

#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "ai/model/ai_text_state.h"
#include "ai/view/ai_text_notices.h"
#include "util/model/future_outcome.h"
#include "theme/paint/studio_theme.h"
#include "theme/view/elided_text_label.h"
#include "theme/view/tile_drag_source.h"
#include "timeline/model/overlay_timeline_drag_payload.h"

namespace orvelle {

namespace {

constexpr char16_t kDesignMenuGlyph = 0xE5D4;  // more_vert
constexpr QSize kDragCopySize(140, 152);

// The deletion dialog: the projects using the design, then what deleting means. Closes accepted
// only through "Delete".
QDialog* deleteDesignDialog(const QString& usage, const QString& title, QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("delete-ai-text-dialog"));
    dialog->setWindowTitle(QStringLiteral("Delete RE Zazeze Text?"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(dialog);
    auto* heading = new QLabel(QStringLiteral("Delete RE Zazeze Text?"), dialog);
    heading->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: bold;"));
    column->addWidget(heading);
    auto* content = new QLabel(deleteSavedDesignText(usage, title), dialog);
    content->setObjectName(QStringLiteral("delete-ai-text-content"));
    content->setWordWrap(true);
    content->setMinimumWidth(320);
    column->addWidget(content);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("delete-ai-text-cancel"));
    QPushButton* confirm = buttons->addButton(QStringLiteral("Delete"), QDialogButtonBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("delete-ai-text-confirm"));
    confirm->setStyleSheet(QStringLiteral("QPushButton { background: #EF4444; color: white; border-radius: 16px;"
                                          " padding: 6px 16px; }"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    column->addWidget(buttons);
    return dialog;
}

// A saved design: its title on a card, dragged as a text overlay, with its menu.
class SavedDesignTile : public QWidget {
public:
    SavedDesignTile(const AiTextSavedMedia& design, const ReZazezeCollection::Resume& onResume,
                    ReZazezeCollection& collection, QWidget* parent)
        : QWidget(parent), design_(design), onResume_(onResume), collection_(&collection) {
        setObjectName(QStringLiteral("saved-ai-text-") + QString::fromStdString(design.id));
        setMinimumHeight(96);
        setCursor(Qt::OpenHandCursor);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(10, 8, 6, 10);
        auto* top = new QHBoxLayout();
        top->addStretch(1);
        auto* menuButton = new QToolButton(this);
        menuButton->setObjectName(QStringLiteral("re-zazeze-design-menu"));
        menuButton->setText(theme::iconText(kDesignMenuGlyph));
        menuButton->setFont(theme::materialIconFont(16));
        menuButton->setPopupMode(QToolButton::InstantPopup);
        menuButton->setStyleSheet(
            QStringLiteral("QToolButton { border: none; color: #94A3B8; }"
                           "QToolButton::menu-indicator { image: none; }"));
        auto* menu = new QMenu(menuButton);
        fillMenu(*menu);
        menuButton->setMenu(menu);
        top->addWidget(menuButton);
        column->addLayout(top);
        column->addStretch(1);
        auto* title = new ElidedTextLabel(QString::fromStdString(design.title), 2, this);
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        title->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: bold; color: #F8FAFC;"));
        column->addWidget(title);
        drag_ = new TileDragSource(
            *this,
            [this] {
                auto* mime = new QMimeData();
                writeOverlayTimelineDragPayload(
                    *mime, OverlayTimelineDragPayload{.overlayId = "textOverlay", .textData = design_.toOverlayData()});
                return mime;
            },
            [this](QPoint grabbedAt) {
                // A copy of the tile at the drag size, grabbed at the same relative point.
                const QPixmap copy = grab().scaled(kDragCopySize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                const QPoint hotSpot(width() > 0 ? grabbedAt.x() * kDragCopySize.width() / width() : 0,
                                     height() > 0 ? grabbedAt.y() * kDragCopySize.height() / height() : 0);
                return TileDragSource::DragLook{copy, hotSpot};
            });
    }

    const AiTextSavedMedia& design() const { return design_; }

    // The tile's menu at a screen position: "Edit" and "Delete".
    void showSavedDesignMenu(const QPoint& globalPosition) {
        auto* menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("saved-ai-text-menu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        fillMenu(*menu);
        menu->popup(globalPosition);
    }

    // Asks which projects use the design, then confirms; each step goes on only while the tile
    // is still there.
    void startDelete() {
        const ReZazezeCollectionHooks& hooks = collection_->hooks();
        QFuture<std::vector<SavedDesignUser>> found =
            hooks.findUsers ? hooks.findUsers(design_)
                            : QtFuture::makeReadyFuture(std::vector<SavedDesignUser>());
        whenFutureEnds<std::vector<SavedDesignUser>>(
            found, this, [this](QFuture<std::vector<SavedDesignUser>> done) {
                if (!isVisible()) {
                    return;  // the tile has left the screen meanwhile
                }
                std::vector<SavedDesignUser> users;
                try {
                    users = takeFutureValue(std::move(done));
                } catch (...) {
                    // A failed scan counts as no project; the library reports its own error.
                }
                const ReZazezeCollectionHooks& current = collection_->hooks();
                const std::optional<SavedDesignUser> open =
                    current.openProjectUser ? current.openProjectUser(design_) : std::nullopt;
                confirmDelete(savedDesignUsageText(savedDesignUserNames(users, open)));
            });
    }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override { showSavedDesignMenu(event->globalPos()); }
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x33, 0x41, 0x55), 1));
        painter.setBrush(QColor::fromRgba(0xFF111827));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
    void mousePressEvent(QMouseEvent* event) override { drag_->press(event); }
    void mouseMoveEvent(QMouseEvent* event) override { drag_->move(event); }
    void mouseReleaseEvent(QMouseEvent* event) override { drag_->release(event); }

private:
    void fillMenu(QMenu& menu) {
        menu.setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 24px 0 16px; }"));
        QAction* edit = menu.addAction(QStringLiteral("Edit"));
        edit->setObjectName(QStringLiteral("edit"));
        connect(edit, &QAction::triggered, this, [this] { onResume_(design_); });
        QAction* remove = menu.addAction(QStringLiteral("Delete"));
        remove->setObjectName(QStringLiteral("delete"));
        connect(remove, &QAction::triggered, this, [this] { startDelete(); });
    }

    void confirmDelete(const QString& usage) {
        const QString title = QString::fromStdString(design_.title);
        QDialog* dialog = deleteDesignDialog(usage, title, this);
        connect(dialog, &QDialog::finished, this, [this, title](int result) {
            if (result != QDialog::Accepted || !isVisible()) {
                return;
            }
            // The deletion's answer removes this tile, so the collection shows the notice.
            QPointer<ReZazezeCollection> collection = collection_;
            whenFutureEnds<bool>(collection->state().deleteSavedMedia(design_.id), collection,
                                 [collection, title](QFuture<bool> done) {
                                     bool deleted = false;
                                     try {
                                         deleted = takeFutureValue(std::move(done));
                                     } catch (...) {
                                     }
                                     if (deleted && collection && collection->hooks().notify) {
                                         collection->hooks().notify(QStringLiteral("Deleted \u201C") + title +
                                                                    QStringLiteral("\u201D."));
                                     }
                                 });
        });
        dialog->open();
    }

    AiTextSavedMedia design_;
    ReZazezeCollection::Resume onResume_;
    QPointer<ReZazezeCollection> collection_;
    TileDragSource* drag_;
};

}  // namespace

ReZazezeCollection::ReZazezeCollection(AiTextState& state, std::function<void()> onCreate, Resume onResume,
                                       QWidget* parent)
    : QWidget(parent), state_(state), onCreate_(std::move(onCreate)), onResume_(std::move(onResume)) {
    setObjectName(QStringLiteral("re-zazeze-collection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 18);
    loadingBar_ = new QProgressBar(this);
    loadingBar_->setObjectName(QStringLiteral("re-zazeze-loading"));
    loadingBar_->setRange(0, 0);
    loadingBar_->setTextVisible(false);
    loadingBar_->setFixedHeight(2);
    column->addWidget(loadingBar_);
    errorNotice_ = new ErrorNotice(QString(), this);
    column->addWidget(errorNotice_);
    retry_ = new QPushButton(QStringLiteral("Retry library"), this);
    retry_->setObjectName(QStringLiteral("re-zazeze-retry"));
    retry_->setFlat(true);
    connect(retry_, &QPushButton::clicked, this, [this] { state_.refresh(); });
    column->addWidget(retry_, 0, Qt::AlignLeft);
    grid_ = new QGridLayout();
    grid_->setSpacing(8);
    create_ = new QPushButton(QStringLiteral("Create AI Text"), this);
    create_->setObjectName(QStringLiteral("create-ai-text-tile"));
    create_->setMinimumHeight(96);
    create_->setCursor(Qt::PointingHandCursor);
    create_->setStyleSheet(QStringLiteral(
        "QPushButton { background: #0B1220; border: 1px dashed #22D3EE; border-radius: 10px; color: #67E8F9;"
        " font-size: 12.5px; font-weight: 600; }"));
    connect(create_, &QPushButton::clicked, this, [this] {
        const std::function<void()> create = onCreate_;
        create();
    });
    grid_->addWidget(create_, 0, 0);
    column->addLayout(grid_);
    column->addStretch(1);
    connect(&state_, &AiTextState::changed, this, &ReZazezeCollection::refresh);
    refresh();
}

void ReZazezeCollection::refresh() {
    loadingBar_->setVisible(state_.loading() && state_.savedDesigns().empty());
    const std::optional<QString>& error = state_.errorMessage();
    errorNotice_->setVisible(error.has_value());
    errorNotice_->setText(error.value_or(QString()));
    retry_->setVisible(error.has_value());
    retry_->setEnabled(!state_.loading());
    std::vector<std::string> ids;
    for (const AiTextSavedMedia& design : state_.savedDesigns()) {
        ids.push_back(design.id);
    }
    if (ids == shownIds_ && designTiles_.size() == ids.size()) {
        return;
    }
    shownIds_ = ids;
    for (QWidget* tile : designTiles_) {
        tile->hide();
        tile->deleteLater();
    }
    designTiles_.clear();
    int index = 1;
    for (const AiTextSavedMedia& design : state_.savedDesigns()) {
        auto* tile = new SavedDesignTile(
            design, [this](const AiTextSavedMedia& chosen) { onResume_(chosen); }, *this, this);
        grid_->addWidget(tile, index / 2, index % 2);
        designTiles_.push_back(tile);
        ++index;
    }
}

}  // namespace orvelle
