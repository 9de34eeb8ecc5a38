/*
 * Runs the life of a typed edit, from focus to commit, and leaves the meaning of a commit to the
 * subclass. Enter calls runCommit directly, a focus loss asks commitsOnFocusLoss first, and hiding
 * the field or sending it the pending-edits event asks holdsUnfinishedEdit. Several of these can
 * follow one another for a single edit, so a subclass's answers must reflect what has already been
 * stored.
 */
#include "editors/view/editor_number_field.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "core/pending_edits.h"

namespace orvelle {

EditorNumberField::EditorNumberField(const QString& label, const QString& inputName, const QString& suffix,
                                     QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* row = new QHBoxLayout();
    auto* caption = new QLabel(label, this);
    caption->setTextFormat(Qt::PlainText);
    input_ = new QLineEdit(this);
    input_->setObjectName(inputName);
    input_->setAccessibleName(label);
    input_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    input_->setFixedWidth(88);
    input_->setAlignment(Qt::AlignRight);
    row->addWidget(caption, 1);
    row->addWidget(input_);
    if (!suffix.isEmpty()) {
        auto* unit = new QLabel(suffix, this);
        unit->setTextFormat(Qt::PlainText);
        row->addWidget(unit);
    }
    column->addLayout(row);
    error_ = new QLabel(this);
    error_->setTextFormat(Qt::PlainText);
    error_->setProperty("error", true);
    error_->hide();
    column->addWidget(error_);

    input_->installEventFilter(this);
    connect(input_, &QLineEdit::textEdited, this, [this] { handleTextEdited(); });
    connect(input_, &QLineEdit::returnPressed, this, [this] {
        runCommit();
        // Dropping the focus sends a FocusOut through eventFilter, so commitsOnFocusLoss is asked
        // again right after this commit.
        input_->clearFocus();
    });
}

QString EditorNumberField::errorText() const {
    // Tests the label's own hidden flag rather than its visibility, so an error is still reported
    // while a parent is hidden.
    return error_->isHidden() ? QString() : error_->text();
}

void EditorNumberField::showError(const QString& text) {
    error_->setText(text);
    error_->show();
}

void EditorNumberField::clearError() {
    error_->clear();
    error_->hide();
}

void EditorNumberField::replaceText(const QString& text) {
    // setText does not emit textEdited, so handleTextEdited stays silent for the field's own
    // changes.
    input_->setText(text);
    input_->setCursorPosition(static_cast<int>(text.size()));
}

void EditorNumberField::commitAsFocusLoss() {
    if (commitsOnFocusLoss()) {
        runCommit();
    }
}

bool EditorNumberField::event(QEvent* event) {
    if (event->type() == commitPendingEditsEventType()) {
        if (holdsUnfinishedEdit()) {
            runCommit();
        }
        // The event counts as handled even when there was nothing to store.
        return true;
    }
    return QWidget::event(event);
}

void EditorNumberField::hideEvent(QHideEvent* event) {
    if (holdsUnfinishedEdit()) {
        runCommit();
    }
    QWidget::hideEvent(event);
}

bool EditorNumberField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == input_) {
        if (event->type() == QEvent::FocusIn) {
            // After the press that gave the focus has placed the caret.
            QTimer::singleShot(0, input_, [field = input_] {
                if (field->hasFocus()) {
                    field->selectAll();
                }
            });
        } else if (event->type() == QEvent::FocusOut) {
            commitAsFocusLoss();
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace orvelle
