#pragma once

#include <QImage>
#include <QSize>
#include <QSizeF>

#include <map>
#include <tuple>

class QPainter;

namespace orvelle {

// The outgoing picture of every transition preview: sky, sun, two clouds and two green hills.
// Fixed drawings scaled to whatever size they are given.
class HillsScenePainter {
public:
    void paint(QPainter& painter, const QSizeF& size) const;
};

// The incoming picture: sky, sea, sand, a sailing boat and two birds.
class BeachScenePainter {
public:
    void paint(QPainter& painter, const QSizeF& size) const;
};

// The two scenes drawn once per tile size and device pixel ratio and kept, so a tick of an
// animated preview only composes them. Keeps a few sizes. UI thread only.
class TransitionScenePictures {
public:
    struct Scenes {
        QImage hills;
        QImage beach;
    };

    // The scenes at `size` logical px; drawn on first use of that size.
    const Scenes& scenesFor(const QSize& size, double devicePixelRatio);

    // How many times scenes have been drawn.
    int drawRuns() const { return drawRuns_; }

private:
    using Key = std::tuple<int, int, double>;
    std::map<Key, Scenes> scenes_;
    int drawRuns_ = 0;
};

}  // namespace orvelle
