#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

namespace orvelle {

// The part the text editor's typed-number fields share: a label at the left, an input box that
// selects its whole text when it gains focus, an optional suffix, and an error line under the row.
// A field reports a value only when the edit is finished: Enter (which then gives up the focus)
// or the focus leaving the box. A subclass decides what a finished edit does (runCommit) and
// whether leaving commits (commitsOnFocusLoss).
class EditorNumberField : public QWidget {
    Q_OBJECT
public:
    QLineEdit* input() const { return input_; }
    // Empty while no error is shown.
    QString errorText() const;

protected:
    EditorNumberField(const QString& label, const QString& inputName, const QString& suffix, QWidget* parent);

    virtual void runCommit() = 0;
    virtual bool commitsOnFocusLoss() const = 0;
    // A change the user typed (never one the field made itself).
    virtual void handleTextEdited() {}

    void showError(const QString& text);
    void clearError();
    // Replaces the text with the caret at its end.
    void replaceText(const QString& text);
    // Runs what a focus loss would.
    void commitAsFocusLoss();
    // Whether the box holds typed text that is not stored yet.
    virtual bool holdsUnfinishedEdit() const { return commitsOnFocusLoss(); }

    // A field hidden, or told that its panel is about to go, while it holds typed text (the
    // focus still in it, Enter never pressed) stores the edit then, before teardown begins: a
    // widget deleted with the focus never sees its own focus-out, and nothing commits from a
    // destructor.
    bool event(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* input_;
    QLabel* error_;
};

}  // namespace orvelle
