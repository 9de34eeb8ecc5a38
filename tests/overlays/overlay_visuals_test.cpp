/*
 * Checks how overlays appear as live widgets and as preview swatches. The widget tests build their
 * fields from the shared sample telemetry, resize the widget, then look at its geometry or at the
 * painter it chose. The swatch tests follow a design box from its size, through the fit into a
 * tile, to the finished picture, either through the swatch widget or by calling the paint function
 * on an image or an operation log. A swatch is given its size before its picture is asked for,
 * since the picture depends on both size and fields.
 */
#include <cmath>
#include <limits>

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "canvas/view/painter_layer.h"
#include "overlays/model/overlay_catalog.h"
#include "overlays/model/overlay_preview_samples.h"
#include "overlays/paint/overlay_swatch_paint.h"
#include "overlays/view/aviation_gauge_visual.h"
#include "overlays/view/overlay_preview_swatch.h"
#include "overlays/view/overlay_visual.h"
#include "editors/model/overlay_card_rules.h"
#include "painters/paint/map_overlay_preview_painter.h"
#include "painters/paint/snow_descent_rail_painter.h"
#include "painters/paint/snow_descent_rate_painter.h"
#include "painters/paint/stopwatch_overlay_painter.h"
#include "support/paint_op_log.h"
#include "support/region_colours.h"
#include "text/paint/text_overlay_painter.h"

namespace orvelle {
namespace {

// An id the catalogue lacks still gets a definition, with empty texts and the maps category, so a
// test can hand an unknown id to a visual.
OverlayDefinition definitionOf(std::string_view id) {
    const OverlayDefinition* found = overlayDefinitionById(id);
    return found ? *found : OverlayDefinition{id, OverlayCategoryId::maps, "", ""};
}

// Takes everything but the definition from the preview samples, so visuals built for different ids
// differ only in their overlay. A test that needs another value changes the returned copy before
// use.
OverlayVisual::Fields fieldsFor(std::string_view id) {
    return {.definition = definitionOf(id),
            .settings = overlayPreviewSettings(),
            .snapshot = overlayPreviewSampleSnapshot(),
            .trackPoints = overlayPreviewSampleTrack(),
            .altitudePoints = overlayPreviewSampleAltitude()};
}

}  // namespace

TEST(OverlayVisual, TextMeasuresItsBoxForTheReferenceHeight) {
    OverlayVisual visual(fieldsFor("textOverlay"));
    visual.resize(400, 300);
    visual.show();
    ASSERT_NE(visual.layer(), nullptr);
    const auto& text = dynamic_cast<const TextOverlayPainter&>(*visual.layer()->painter());
    EXPECT_EQ(text.referenceHeight(), 600.0);
    EXPECT_EQ(text.data()->content(), "Your text");

    // A reference height given in the fields wins over the measured one: it stays 123 although the
    // visual is then resized to a height of 500.
    auto fields = fieldsFor("textOverlay");
    fields.textReferenceHeight = 123.0;
    visual.setFields(fields);
    visual.resize(400, 500);
    EXPECT_EQ(dynamic_cast<const TextOverlayPainter&>(*visual.layer()->painter()).referenceHeight(), 123.0);

    // Zero, negative, infinite and NaN heights cannot scale a text, so they fall back to 200.
    for (double height : {0.0, -5.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        EXPECT_EQ(OverlayVisual::textReferenceHeightFor(height), 200.0) << height;
    }
}

TEST(OverlayVisual, AnIdWithoutPainterTakesNoSpace) {
    // An unknown id and an empty one must behave alike: the visual is empty and its neighbour gets
    // the whole row.
    for (const char* id : {"noSuchOverlay", ""}) {
        QWidget parent;
        auto* layout = new QHBoxLayout(&parent);
        // Margins and spacing are zeroed so that any width missing from the neighbour can only
        // have gone to the empty visual.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // Both visuals are made without a parent; adding them to the layout hands them to the
        // parent widget, which deletes them.
        auto* visual = new OverlayVisual(fieldsFor(id));
        auto* other = new OverlayVisual(fieldsFor("carSpeed"));
        layout->addWidget(visual);
        layout->addWidget(other);
        parent.resize(400, 200);
        parent.show();
        // Runs the layout at once, as no event loop is turning here to do it before the geometry
        // is read.
        layout->activate();
        EXPECT_TRUE(visual->isEmpty()) << id;
        EXPECT_EQ(visual->width(), 0) << id;
        EXPECT_EQ(other->geometry(), QRect(0, 0, 400, 200)) << id;
        EXPECT_FALSE(other->isEmpty());
    }
}

TEST(OverlayVisual, AviationGaugeStaysSquareAndCentred) {
    OverlayVisual visual(fieldsFor("attitude"));
    visual.resize(300, 200);
    visual.show();
    ASSERT_NE(visual.gauge(), nullptr);
    EXPECT_EQ(visual.layer(), nullptr);
    // The side is the smaller dimension and the rest is split evenly: in 300 by 200 the side is
    // 200 and x is (300 - 200) / 2 = 50. In 120 by 400 below, the side is 120 and y is (400 - 120)
    // / 2 = 140.
    EXPECT_EQ(visual.gauge()->layer().geometry(), QRect(50, 0, 200, 200));
    visual.resize(120, 400);
    EXPECT_EQ(visual.gauge()->layer().geometry(), QRect(0, 140, 120, 120));
    EXPECT_FALSE(visual.gauge()->fields().compact);

    // An id that is not an aviation gauge leaves the widget empty. The zero size hint needs the
    // fixed policy with it, or a layout could still stretch the widget.
    AviationGaugeVisual unknown({.overlayId = "carSpeed"});
    EXPECT_TRUE(unknown.isEmpty());
    EXPECT_EQ(unknown.sizeHint(), QSize(0, 0));
    EXPECT_EQ(unknown.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
}

TEST(OverlayPreviewSwatch, DesignBoxes) {
    const auto strip = StopwatchOverlayData().copyWith({.design = StopwatchDesign::strip});
    const auto detailed = StopwatchOverlayData().copyWith({.design = StopwatchDesign::detailed});
    // A null stopwatch stands for an overlay without stopwatch data; the design size must cope
    // with it, even for the stopwatch itself.
    struct Case {
        const char* id;
        StopwatchOverlayData::Ptr stopwatch;
        QSizeF size;
    };
    // The shorter side is 360 in each of these cases and the other follows the overlay's
    // proportions, so the strip stopwatch is 936 / 360 = 2.6 times as wide as high. A stopwatch
    // without data gets the same square as the detailed design.
    for (const Case& c :
         {Case{"snowDescentRate", nullptr, {360, 1128.2142857142858}},
          Case{"dirtbikeTrip", nullptr, {886.1538461538462, 360}}, Case{"stopwatch", nullptr, {360, 360}},
          Case{"stopwatch", detailed, {360, 360}}, Case{"stopwatch", strip, {936, 360}},
          Case{"carGForce", nullptr, {360, 420.00000000000006}}, Case{"map", nullptr, {360, 360}},
          Case{"textOverlay", nullptr, {1000, 360}}, Case{"heading", nullptr, {360, 360}}}) {
        const QSizeF size = overlaySwatchDesignSize(c.id, c.stopwatch);
        EXPECT_NEAR(size.width(), c.size.width(), 1e-9) << c.id;
        EXPECT_NEAR(size.height(), c.size.height(), 1e-9) << c.id;
    }
}

TEST(OverlayPreviewSwatch, ContentFromSampleTelemetry) {
    // The clip's stopwatch keeps its look; its markers give way to one start at 0.
    const auto clip = StopwatchOverlayData().copyWith(
        {.accentColor = 0xFF00FF00u,
         .design = StopwatchDesign::strip,
         .markers = std::vector<StopwatchMarker>{{500, StopwatchAction::start, 0, false},
                                                 {9000, StopwatchAction::stop, 0, false}}});
    OverlayPreviewSwatch swatch({.definition = definitionOf("stopwatch"), .stopwatchData = clip});
    EXPECT_EQ(swatch.designSize(), QSizeF(936, 360));
    const auto replaced = swatchStopwatchData(clip);
    EXPECT_EQ(replaced->markers(), (std::vector<StopwatchMarker>{{0, StopwatchAction::start, 0, false}}));
    EXPECT_EQ(replaced->accentColor(), 0xFF00FF00u);
    EXPECT_EQ(replaced->design(), StopwatchDesign::strip);
    // Comparing typeid demands exactly this painter class, where a dynamic_cast would also accept
    // a class derived from it.
    EXPECT_EQ(typeid(*swatch.contentPainter()), typeid(StopwatchOverlayPainter));
    // Null stays null, so an overlay without a stopwatch does not gain one on the way.
    EXPECT_EQ(swatchStopwatchData(nullptr), nullptr);

    OverlayPreviewSwatch map({.definition = definitionOf("map")});
    EXPECT_EQ(typeid(*map.contentPainter()), typeid(MapOverlayPreviewPainter));

    // The text's font is 0.45 of the design height: reference height 360 × 0.45 ÷ 0.07.
    OverlayPreviewSwatch text({.definition = definitionOf("textOverlay")});
    // The cast to a reference throws if the painter is of another type, which fails the test
    // instead of reading through a null pointer.
    const auto& painter = dynamic_cast<const TextOverlayPainter&>(*text.contentPainter());
    EXPECT_NEAR(painter.referenceHeight() * 0.07, 162.0, 1e-9);
    EXPECT_EQ(painter.timing(), (TextClipTiming{1000, 3000}));
}

// Every catalogue entry draws once, and built again with the same fields draws nothing more: the
// samples, defaults and the replaced stopwatch are kept objects.
TEST(OverlayPreviewSwatch, LibrarySwatchesKeepTheirPicture) {
    // Made once outside the loop, so both calls with the same fields carry the same stopwatch
    // object.
    const auto clip = StopwatchOverlayData().copyWith({.design = StopwatchDesign::strip});
    for (const OverlayDefinition& definition : overlayCatalog()) {
        const OverlayPreviewSwatch::Fields fields{.definition = definition,
                                                  .padding = QMarginsF(6, 6, 6, 6),
                                                  .framed = true,
                                                  .stopwatchData = definition.id == "stopwatch" ? clip : nullptr};
        OverlayPreviewSwatch swatch(fields);
        swatch.resize(156, 104);
        if (!swatch.contentPainter()) {
            continue;  // a dash whose painter is not there
        }
        EXPECT_FALSE(swatch.currentPicture().isNull()) << definition.id;
        EXPECT_EQ(swatch.paintRuns(), 1) << definition.id;
        swatch.setFields(fields);
        // The picture is asked for again because a repaint that setFields made necessary could
        // otherwise wait, and the count would stay at 1 for the wrong reason.
        swatch.currentPicture();
        EXPECT_EQ(swatch.paintRuns(), 1) << definition.id;
        // Dropping the padding and the frame changes the look, so exactly one further run is
        // expected. This shows that the kept picture is replaced when the fields really differ.
        swatch.setFields({.definition = definition, .padding = QMarginsF(), .framed = false});
        swatch.currentPicture();
        EXPECT_EQ(swatch.paintRuns(), 2) << definition.id;
    }
}

// The tall snow overlays fill their library tile as they fill their box on the picture: the rail
// lit down to the rider, the readouts beside it, where the painter lays them out.
TEST(OverlayPreviewSwatch, TheSnowRailsTilesHaveInkWhereThePainterDraws) {
    // One row per overlay. The layout is reached through a plain function pointer, which the
    // lambdas below can fill because they capture nothing.
    struct Case {
        const char* id;
        // The rail as the painter lays it out in the design box.
        QRectF (*railIn)(const QSizeF& design);
        // The least share of the rail's pixels that must be lit.
        double litRail;
    };
    const Case cases[] = {
        {"snowDescentRail",
         [](const QSizeF& design) { return SnowDescentRailPainter::layoutFor(design, GaugeMarkingsSide::right).rail; },
         0.5},
        {"snowDescentRate",
         [](const QSizeF& design) { return SnowDescentRatePainter::layoutFor(design, GaugeMarkingsSide::right).rail; },
         0.3},
    };
    // A library tile's swatch, as the two-column grid of the overlay panel gives it.
    const QSize tile(140, 115);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const OverlayDefinition definition = definitionOf(c.id);
        const QMarginsF padding = overlayPreviewPadding(c.id);
        OverlayPreviewSwatch swatch({.definition = definition, .padding = padding, .framed = true});
        swatch.resize(tile);
        const QImage shown = swatch.currentPicture().convertToFormat(QImage::Format_ARGB32);
        // The same tile painted with a null painter: background and frame but no content. Whatever
        // differs from it in the shown picture was drawn by the overlay's painter.
        QImage bare(tile, QImage::Format_ARGB32_Premultiplied);
        bare.fill(Qt::transparent);
        {
            QPainter painter(&bare);
            Canvas canvas(painter);
            paintOverlaySwatch(canvas, QSizeF(tile), nullptr, swatch.designSize(), padding, true,
                               overlayCategoryAccent(definition.categoryId));
        }
        // Both images end up in the same format, and the size check that follows lets them be
        // compared at equal coordinates.
        bare = bare.convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(shown.size(), bare.size());
        // Counts the pixels whose colour lies more than 60 from the bare tile, so faint
        // differences do not count as ink. The loops include right() and bottom() because QRect
        // counts those as its last column and row.
        const auto inked = [&](const QRect& area) {
            int count = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    count += testing::colourDistance(shown.pixelColor(x, y), bare.pixelColor(x, y)) > 60 ? 1 : 0;
                }
            }
            return count;
        };

        const std::optional<QRectF> box = fitSwatchContent(QSizeF(tile), padding, swatch.designSize());
        ASSERT_TRUE(box);
        // The fit keeps the proportions, so the scale taken from the widths also holds for the
        // heights.
        const double scale = box->width() / swatch.designSize().width();
        const QRectF designRail = c.railIn(swatch.designSize());
        // Moves the rail from design units to tile pixels. The aligned rectangle grows outwards to
        // whole pixels, so one pixel is taken off each side to leave out partly covered edges, and
        // the intersection keeps the pixel reads inside the image.
        const QRect rail = QRectF(box->topLeft() + designRail.topLeft() * scale, designRail.size() * scale)
                               .toAlignedRect()
                               .adjusted(1, 1, -1, -1)
                               .intersected(QRect(QPoint(0, 0), tile));
        // An empty rectangle would also meet the share below, since 0 lit pixels are at least 0
        // times the share.
        ASSERT_GE(rail.width(), 3) << "the rail is a hairline in its tile";
        EXPECT_GE(inked(rail), c.litRail * rail.width() * rail.height()) << "the rail is dark in its tile";
        // The readouts stand beside the rail, inside the box.
        const QRect beside = QRectF(QPointF(rail.right() + 2, box->top()), box->bottomRight()).toAlignedRect();
        EXPECT_GE(inked(beside), 20) << "no readout shows beside the rail";
        // One column before the box is left out for soft edges: with the box at 50.4 the area
        // covers columns 0 to 48.
        EXPECT_EQ(inked(QRect(0, 0, int(box->left()) - 1, tile.height())), 0) << "ink left of the box";
    }
}

TEST(OverlayPreviewSwatch, FrameAndFit) {
    // Framed: the gradient tile, then the 1 px accent border at alpha 0.22, over the whole swatch.
    testing::PaintOpLog log(QSize(200, 120));
    {
        QPainter painter(&log);
        Canvas canvas(painter);
        // A null content painter leaves only the frame in the log, so the operations can be
        // counted and checked in order.
        paintOverlaySwatch(canvas, QSizeF(156, 104), nullptr, QSizeF(360, 360), QMarginsF(), true, 0xFFF97316u);
    }
    ASSERT_EQ(log.ops().size(), 2u);
    EXPECT_FALSE(log.ops()[0].brushColor.isValid());  // the gradient
    EXPECT_NEAR(log.ops()[0].deviceBounds.width(), 156, 1.0);
    // An alpha of 0.22 is 0.22 × 255 = 56.1, stored as 56 or 0x38, in front of the unchanged
    // accent colour F97316.
    EXPECT_EQ(log.ops()[1].penColor, QColor::fromRgba(0x38F97316u));
    EXPECT_EQ(log.ops()[1].penWidth, 1.0);

    testing::PaintOpLog unframed(QSize(200, 120));
    {
        QPainter painter(&unframed);
        Canvas canvas(painter);
        paintOverlaySwatch(canvas, QSizeF(156, 104), nullptr, QSizeF(360, 360), QMarginsF(), false, 0xFFF97316u);
    }
    EXPECT_TRUE(unframed.ops().empty());

    EXPECT_EQ(overlayCategoryAccent(OverlayCategoryId::text), 0xFFF472B6u);
    EXPECT_EQ(overlayCategoryAccent(OverlayCategoryId::maps), 0xFF34D399u);

    // The design box fits whole and centred; without room there is nothing to fit.
    const auto near = [](const std::optional<QRectF>& actual, const QRectF& expected) {
        return actual && std::abs(actual->x() - expected.x()) < 1e-9 && std::abs(actual->y() - expected.y()) < 1e-9 &&
               std::abs(actual->width() - expected.width()) < 1e-9 &&
               std::abs(actual->height() - expected.height()) < 1e-9;
    };
    // The height limits here: 104 / 360 is less than 156 / 360, so the box is 104 square with (156
    // - 104) / 2 = 26 at each side. In the next case the padding leaves 22 by 16, a box twice as
    // wide as high becomes 22 by 11, and y is 1 + (16 - 11) / 2 = 3.5.
    EXPECT_TRUE(near(fitSwatchContent(QSizeF(156, 104), QMarginsF(), QSizeF(360, 360)), QRectF(26, 0, 104, 104)));
    EXPECT_TRUE(
        near(fitSwatchContent(QSizeF(24, 18), QMarginsF(1, 1, 1, 1), QSizeF(720, 360)), QRectF(1, 3.5, 22, 11)));
    EXPECT_FALSE(fitSwatchContent(QSizeF(0, 0), QMarginsF(), QSizeF(360, 360)));
    // Padding of 5 on both sides uses up all 10 units, which counts as no room just like a zero
    // size, a zero design width or a NaN.
    EXPECT_FALSE(fitSwatchContent(QSizeF(10, 10), QMarginsF(5, 5, 5, 5), QSizeF(360, 360)));
    EXPECT_FALSE(fitSwatchContent(QSizeF(10, 10), QMarginsF(), QSizeF(0, 360)));
    EXPECT_FALSE(fitSwatchContent(QSizeF(std::nan(""), 10), QMarginsF(), QSizeF(360, 360)));

    OverlayPreviewSwatch empty(
        {.definition = definitionOf("carSpeed"), .padding = QMarginsF(3, 3, 3, 3), .framed = true});
    // A swatch without area has no picture at all, unlike the next size, where 6 - 3 - 3 leaves no
    // room for content but the frame is still painted.
    empty.resize(0, 0);
    EXPECT_TRUE(empty.currentPicture().isNull());
    empty.resize(6, 6);  // all padding: the frame, no content
    EXPECT_FALSE(empty.currentPicture().isNull());
}

}  // namespace orvelle
