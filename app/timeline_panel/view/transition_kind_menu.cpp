/*
 * Builds menus whose rows show a transition preview in place of plain text. Each row is a widget
 * action that watches its own widget for a left click, then triggers itself and closes the menu.
 * addTransitionKindRow adds one such row to a caller's menu, while execTransitionKindMenu shows
 * the whole catalogue and waits for a choice.
 */
#include "timeline_panel/view/transition_kind_menu.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QWidgetAction>

#include "editors/view/transition_preview_row.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"
#include "timeline/model/transition_catalog.h"
#include "timeline_panel/view/timeline_row_menus.h"

namespace orvelle {

namespace {
constexpr int kTransitionMenuRowHeightPx = 48;
constexpr int kTransitionMenuCheckPx = 16;

// A preview row takes the click of its menu item: QWidgetAction rows do not trigger by themselves.
class TransitionMenuRowAction : public QWidgetAction {
public:
    TransitionMenuRowAction(TimelineTransitionKind kind, const QString& label, QObject* parent)
        : QWidgetAction(parent), kind_(kind), label_(label) {
        setText(label);
    }

protected:
    QWidget* createWidget(QWidget* parent) override {
        auto* row = new TransitionPreviewRow(kind_, label_, parent);
        row->setFixedHeight(kTransitionMenuRowHeightPx);
        row->setContentsMargins(12, 0, 16, 0);
        row->setObjectName(QStringLiteral("transitionKindRow"));
        row->installEventFilter(this);
        // Rows without a check state get no mark column. An unchecked row gets an empty one, so
        // its preview lines up with that of a checked row.
        if (!isCheckable()) return row;
        auto* mark = new QLabel(isChecked() ? theme::iconText(theme::glyph::check) : QString(), row);
        mark->setObjectName(QStringLiteral("transitionKindCheck"));
        mark->setFont(theme::materialIconFont(kTransitionMenuCheckPx));
        mark->setFixedWidth(kTransitionMenuCheckPx);
        // Clicks on the mark must fall through to the row, which is where the event filter
        // listens.
        mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        static_cast<QHBoxLayout*>(row->layout())->insertWidget(0, mark, 0, Qt::AlignVCenter);
        return row;
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            trigger();
            // The row's parent is the menu when the action sits directly in one; with another
            // parent the action still triggers and nothing is closed.
            if (auto* menu = qobject_cast<QMenu*>(static_cast<QWidget*>(watched)->parentWidget())) menu->close();
            return true;
        }
        return QWidgetAction::eventFilter(watched, event);
    }

private:
    TimelineTransitionKind kind_;
    QString label_;
};
}  // namespace

// An absent checked value makes a plain row, which differs from false. The menu owns the returned
// action.
QAction* addTransitionKindRow(QMenu& menu, TimelineTransitionKind kind, const QString& label,
                              std::optional<bool> checked) {
    auto* action = new TransitionMenuRowAction(kind, label, &menu);
    // The row widget is made when the action joins the menu: its check state comes first.
    if (checked) {
        action->setCheckable(true);
        action->setChecked(*checked);
    }
    menu.addAction(action);
    return action;
}

// Blocks until the menu closes; the result is empty when it was dismissed without a choice.
std::optional<TimelineTransitionKind> execTransitionKindMenu(QPoint globalPosition) {
    QMenu menu;
    prepareTimelineRowMenu(menu, QStringLiteral("transitionKindMenu"));
    std::optional<TimelineTransitionKind> chosen;
    for (const auto& entry : transitionCatalog()) {
        auto* action = new TransitionMenuRowAction(entry.kind, QString::fromUtf8(entry.label), &menu);
        // The handler writes to a local variable, which is sound because the menu, and with it the
        // connection, does not outlive this call.
        QObject::connect(action, &QAction::triggered, &menu, [&chosen, kind = entry.kind] { chosen = kind; });
        menu.addAction(action);
    }
    menu.exec(globalPosition);
    return chosen;
}

}  // namespace orvelle
