#pragma once

#include <QPointF>
#include <QRect>
#include <QString>

#include <string>

namespace orvelle::testing {

class ServedStudio;
class TempFolder;

// The twin's timeline body as it lies on the real screen, read as it is when made.
class TimelineOnScreen {
public:
    explicit TimelineOnScreen(ServedStudio& studio);

    // The screen x of a timeline time.
    int x(double ms) const;
    // The screen box of a video clip; empty when the twin shows none.
    QRect clipBox(const std::string& clipId) const;
    // Where the body's content lies on the screen: add to a content x and a stack y.
    QPointF shift() const { return shift_; }

private:
    ServedStudio& studio_;
    QPointF shift_;
};

// The timeline's one clip cut in two at `cutMs` with the split tool on the real screen (the
// saved project then holds two clips), the tool put away, and the twin cut at the same time.
// Asserts: call under ASSERT_NO_FATAL_FAILURE.
void cutTheClipInTwo(ServedStudio& studio, double cutMs);

// The program and its twin started, the colour seconds clip made in `media` and opened in both
// through "Open Video", then cut in two at `cutMs`. Asserts: call under ASSERT_NO_FATAL_FAILURE.
void startWithColourSecondsCutInTwo(ServedStudio& studio, const TempFolder& media, double cutMs);

}  // namespace orvelle::testing
