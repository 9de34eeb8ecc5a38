/*
 * Turns Qt's screens and cursor into the plain values ScreenFacts asks for, read afresh at each
 * call.
 */
#include "main/view/qt_screen_facts.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <stdexcept>

namespace orvelle {

namespace {

DisplayFacts factsOf(const QScreen& screen) {
    const QRect visible = screen.availableGeometry();
    // With a 40-pixel bar along the top of a 1920x1080 screen at the origin: full size 1920x1080,
    // visible corner (0, 40), visible size 1920x1040.
    return DisplayFacts{QSizeF(screen.size()), QPointF(visible.topLeft()), QSizeF(visible.size())};
}

}  // namespace

DisplayFacts QtScreenFacts::primaryDisplay() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no screen this throws, while displays() returns an empty list.
    if (!screen) {
        throw std::runtime_error("no primary screen");
    }
    return factsOf(*screen);
}

std::vector<DisplayFacts> QtScreenFacts::displays() {
    std::vector<DisplayFacts> all;
    for (const QScreen* screen : QGuiApplication::screens()) {
        all.push_back(factsOf(*screen));
    }
    return all;
}

QPointF QtScreenFacts::cursorPosition() {
    return QPointF(QCursor::pos());
}

}  // namespace orvelle
