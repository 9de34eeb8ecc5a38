#pragma once

#include <functional>

#include "editors/view/editor_number_field.h"

namespace orvelle {

// An animation length typed in seconds ("sec") and stored as whole milliseconds in
// `minMs`..`maxMs`. Leaving the box always re-reads its text, so it is normalised (1.50 becomes
// 1.5); only a valid value that differs from the last one is reported.
class SecondsDurationField : public EditorNumberField {
    Q_OBJECT
public:
    SecondsDurationField(const QString& label, const QString& inputKey, int valueMs, int minMs, int maxMs,
                         std::function<void(int)> onCommitted, QWidget* parent = nullptr);

    // The owner's stored value. The typed text is kept while the box has the focus.
    void setValueMs(int valueMs);

protected:
    void runCommit() override;
    bool commitsOnFocusLoss() const override { return true; }
    // Only a text that differs from the stored value is an unfinished edit.
    bool holdsUnfinishedEdit() const override;
    void handleTextEdited() override { clearError(); }

private:
    int valueMs_;
    int minMs_;
    int maxMs_;
    int lastCommittedMs_;
    std::function<void(int)> onCommitted_;
};

}  // namespace orvelle
