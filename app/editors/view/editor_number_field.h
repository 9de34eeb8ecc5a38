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
    // Runs what a focus loss would: a widget deleted while it has the focus never sees its own
    // focus-out, so a subclass's destructor calls this to keep the finished part of an edit.
    void commitAsFocusLoss();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* input_;
    QLabel* error_;
};

}  // namespace orvelle
