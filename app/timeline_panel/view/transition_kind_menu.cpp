#include "timeline_panel/view/transition_kind_menu.h"

#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QWidgetAction>

#include "editors/view/transition_preview_row.h"
#include "timeline/model/transition_catalog.h"

namespace orvelle {

namespace {
constexpr int kTransitionMenuRowHeightPx = 48;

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
        return row;
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            trigger();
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

std::optional<TimelineTransitionKind> execTransitionKindMenu(QWidget* parent, QPoint globalPosition) {
    QMenu menu(parent);
    menu.setObjectName(QStringLiteral("transitionKindMenu"));
    std::optional<TimelineTransitionKind> chosen;
    for (const auto& entry : transitionCatalog()) {
        auto* action = new TransitionMenuRowAction(entry.kind, QString::fromUtf8(entry.label), &menu);
        QObject::connect(action, &QAction::triggered, &menu, [&chosen, kind = entry.kind] { chosen = kind; });
        menu.addAction(action);
    }
    menu.exec(globalPosition);
    return chosen;
}

}  // namespace orvelle
