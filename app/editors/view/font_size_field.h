#pragma once

#include <functional>

#include "editors/view/editor_number_field.h"

namespace orvelle {

// The text size typed as 1..100 and stored as a fraction of the frame height in `min`..`max`
// (0.02..0.2). Reports a fraction only for a valid, finished edit that changes the value by at
// least 0.000001; an invalid one shows "Enter 1–100" and keeps the typed text.
class FontSizeField : public EditorNumberField {
    Q_OBJECT
public:
    FontSizeField(double value, double min, double max, std::function<void(double)> onCommitted,
                  QWidget* parent = nullptr);
    // The owner's stored value. The typed text is kept while the box has the focus.
    void setValue(double value);
    bool isDirty() const { return dirty_; }

protected:
    void runCommit() override;
    bool commitsOnFocusLoss() const override { return dirty_; }
    void handleTextEdited() override;

private:
    double value_;
    double min_;
    double max_;
    double lastCommittedValue_;
    bool dirty_ = false;
    std::function<void(double)> onCommitted_;
};

}  // namespace orvelle
