/*
 * Builds a window-level "File" menu whose entries post actions into AppMenuState, and merges the
 * host window's own menus into the same row. Showing the strip runs takeWindowMenus(), hiding or
 * destroying it runs returnWindowMenus(). windowBar_ is the state both rely on: it is set exactly
 * while menus are borrowed, which makes a repeated take or return harmless.
 */
#include "shell/view/project_file_menu_strip.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include "state/model/app_menu_state.h"

namespace orvelle {

namespace {

const QColor kDividerColour = QColor::fromRgba(0xFF1E293B);
const QColor kIconInk = QColor::fromRgba(0xFFE2E8F0);

// A small pencil for the rename entry, for desktops whose icon theme has none.
QIcon pencilIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pencil is drawn upright around the origin, then turned about the pixmap's centre. The
    // tip at (0, 14) lands near (6, 26), so it points to the lower left.
    painter.translate(16, 16);
    painter.rotate(45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kIconInk);
    painter.drawRect(QRectF(-4, -13, 8, 18));                                         // body
    painter.drawPolygon(QPolygonF({QPointF(-4, 7), QPointF(4, 7), QPointF(0, 14)}));  // tip
    return QIcon(pixmap);
}

QIcon themeIcon(const char* name, const QIcon& fallback) {
    return QIcon::fromTheme(QString::fromLatin1(name), fallback);
}

}  // namespace

ProjectFileMenuStrip::ProjectFileMenuStrip(AppMenuState& menu, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("projectFileMenuStrip"));
    setFixedHeight(kHeight);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 1);  // keep the divider line clear
    layout->setSpacing(0);

    menuBar_ = new QMenuBar(this);
    menuBar_->setNativeMenuBar(false);  // a strip inside the window, not the desktop's global menu
    fileMenu_ = menuBar_->addMenu(tr("File"));

    const auto addEntry = [&](const QIcon& icon, const QString& text, AppMenuAction action) {
        QAction* entry = fileMenu_->addAction(icon, text);
        // The menu state is the context object, so the connection ends with it and the captured
        // reference is not used afterwards.
        connect(entry, &QAction::triggered, &menu, [&menu, action] { menu.request(action); });
    };
    addEntry(themeIcon("document-new", style()->standardIcon(QStyle::SP_FileIcon)), tr("New Project"),
             AppMenuAction::newProject);
    addEntry(themeIcon("document-open", style()->standardIcon(QStyle::SP_DirOpenIcon)), tr("Open Project..."),
             AppMenuAction::openProject);
    fileMenu_->addSeparator();
    addEntry(themeIcon("document-edit", pencilIcon()), tr("Rename Project..."), AppMenuAction::renameProject);

    layout->addWidget(menuBar_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addStretch(1);
}

ProjectFileMenuStrip::~ProjectFileMenuStrip() {
    // A strip destroyed while visible must give back here: once the base destructor runs, this
    // class's hideEvent() can no longer be reached.
    returnWindowMenus();
}

void ProjectFileMenuStrip::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    takeWindowMenus();
}

void ProjectFileMenuStrip::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window hides the strip as well; only the studio's own page change gives back.
    if (!event->spontaneous()) {
        returnWindowMenus();
    }
}

void ProjectFileMenuStrip::takeWindowMenus() {
    auto* host = qobject_cast<QMainWindow*>(window());
    // menuWidget() only looks the bar up, whereas QMainWindow::menuBar() would create one in a
    // window that has none.
    auto* bar = host ? qobject_cast<QMenuBar*>(host->menuWidget()) : nullptr;
    // Nothing to take without a host bar, and nothing to take twice: a window shown again after
    // being minimised arrives here with windowBar_ still set.
    if (!bar || bar == menuBar_ || windowBar_) {
        return;
    }
    // Moved, not shared: a menu's action in two bars at once leaves one bar with a stale entry.
    windowBar_ = bar;
    // actions() returns a copy of the list, so removing entries inside the loop does not disturb
    // it.
    for (QAction* menu : bar->actions()) {
        windowMenus_.append(menu);
        bar->removeAction(menu);
        // Each menu goes directly before "File", which keeps their order: A and then B gives A, B,
        // File.
        menuBar_->insertAction(fileMenu_->menuAction(), menu);
    }
    bar->hide();
}

void ProjectFileMenuStrip::returnWindowMenus() {
    // Null when nothing was taken or when the host's bar has been destroyed since; then there is
    // no bar to give the menus to.
    if (!windowBar_) {
        windowMenus_.clear();
        return;
    }
    for (const QPointer<QAction>& menu : std::as_const(windowMenus_)) {
        // A menu deleted while it was here reads as null and is skipped; the others go back in
        // their stored order.
        if (menu) {
            menuBar_->removeAction(menu);
            windowBar_->addAction(menu);
        }
    }
    windowMenus_.clear();
    windowBar_->show();
    // Clearing the pointer is what allows the next show to take the menus again.
    windowBar_.clear();
}

void ProjectFileMenuStrip::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    // The last pixel row, which the layout's bottom margin of 1 keeps free of the menu bar.
    painter.fillRect(QRect(0, height() - 1, width(), 1), kDividerColour);
}

}  // namespace orvelle
