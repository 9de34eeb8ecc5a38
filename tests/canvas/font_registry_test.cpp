/*
 * Checks the bundled fonts from three sides: the table of overlay fonts, the mapping of family
 * names, and the face a text style finally resolves to. The first tests look up overlay ids and
 * build styles from them. The later ones go to the font files themselves, comparing the face
 * behind canvasFont with the file on disk, so a wrong weight or slant shows even when the family
 * name is right.
 */
#include "canvas/paint/font_registry.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRawFont>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "canvas/paint/canvas_text_style.h"
#include "support/test_paths.h"
#include "text/model/text_overlay_fonts.h"
#include "text/paint/overlay_font_text_style.h"

namespace orvelle {
namespace {

QString fontsFolder() {
    return testing::bundledFontsFolder();
}

TEST(TextOverlayFonts, LooksUpIdsExactlyWithInterAsFallback) {
    struct Case {
        const char* id;
        const char* family;
    };
    const Case cases[] = {
        {"inter", "Inter"},          {"Inter", "Inter"},     {"", "Inter"},        {"comic", "Inter"},
        {"bebasNeue", "Bebas Neue"}, {"bebasneue", "Inter"}, {"caveat", "Caveat"}, {"jetbrainsMono", "JetBrains Mono"},
    };
    // Lookup is case-sensitive: "bebasneue" misses "bebasNeue" and gets Inter, as the empty and
    // unknown ids do.
    for (const auto& c : cases) {
        EXPECT_EQ(textOverlayFontById(QString::fromUtf8(c.id)).family, QString::fromUtf8(c.family)) << c.id;
    }
    // An assertion rather than an expectation, because front() and back() below need a table that
    // is not empty.
    ASSERT_EQ(textOverlayFonts().size(), 15u);
    EXPECT_EQ(textOverlayFonts().front().id, QStringLiteral("inter"));
    EXPECT_EQ(textOverlayFonts().back().id, QStringLiteral("caveat"));
}

TEST(TextOverlayFonts, EveryEntryDrawsWithItsBundledFamily) {
    for (const auto& font : textOverlayFonts()) {
        EXPECT_TRUE(isBundledFamilyLoaded(font.family)) << font.family.toStdString();
        const CanvasTextStyle style = overlayFontTextStyle(font.id, 0xFF112233u, 700, true, 31.5, 2.0, 1.4);
        EXPECT_EQ(style.family, font.family);
        EXPECT_EQ(style.color, 0xFF112233u);
        EXPECT_EQ(style.fontWeight, 700);
        EXPECT_TRUE(style.italic);
        EXPECT_DOUBLE_EQ(style.fontSize, 31.5);
        EXPECT_EQ(style.letterSpacing, 2.0);
        EXPECT_EQ(style.height, 1.4);
    }
    // With the last two arguments left out, spacing and line height must stay unset, which is not
    // the same as being set to zero.
    const CanvasTextStyle unset = overlayFontTextStyle(QStringLiteral("lora"), 0xFF000000u, 400, false, 12.0);
    EXPECT_FALSE(unset.letterSpacing.has_value());
    EXPECT_FALSE(unset.height.has_value());
}

TEST(FontRegistry, AliasesResolveToBundledFamiliesOnly) {
    EXPECT_EQ(resolveFontFamily(QString()), QStringLiteral("Inter"));
    EXPECT_EQ(resolveFontFamily(QStringLiteral("monospace")), QStringLiteral("JetBrains Mono"));
    EXPECT_EQ(resolveFontFamily(QStringLiteral("Courier")), QStringLiteral("Courier Prime"));
    for (const char* family : {"Inter", "JetBrains Mono", "Courier Prime", "Material Icons"}) {
        EXPECT_TRUE(isBundledFamilyLoaded(QString::fromLatin1(family))) << family;
    }
    // The counterpart of the loop above: a family outside the bundle must be reported as not
    // loaded.
    EXPECT_FALSE(isBundledFamilyLoaded(QStringLiteral("DejaVu Sans")));
    // Loading again adds nothing.
    EXPECT_EQ(loadBundledFonts(fontsFolder()).loadedFiles, 0);
}

// Every bundled file is the face a style of its family, weight and slant resolves to: the font
// header (with its per-file checksum) of the resolved face equals the file's.
TEST(FontRegistry, EachFamilyWeightAndItalicResolvesToItsBundledFace) {
    // The base name gives the weight and the slant: "Inter_700Bold_Italic" yields "700" and
    // "_Italic", while "Inter_400Regular" leaves the third group empty, which reads as upright.
    const QRegularExpression name(QStringLiteral("^([A-Za-z]+)_(\\d00)[A-Za-z]+(_Italic)?$"));
    int checked = 0;
    QDirIterator it(fontsFolder(), {QStringLiteral("*.ttf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const auto match = name.match(QFileInfo(path).completeBaseName());
        if (!match.hasMatch()) {
            continue;  // the icon font: one face, checked below
        }
        const QRawFont file(path, 20.0);
        ASSERT_TRUE(file.isValid()) << path.toStdString();
        CanvasTextStyle style;
        // The family comes from the font's own name data, since the file name may write it without
        // the spaces a lookup needs.
        style.family = file.familyName();
        style.fontWeight = match.captured(2).toInt();
        style.italic = !match.captured(3).isEmpty();
        style.fontSize = 20.0;
        const QRawFont resolved = QRawFont::fromFont(canvasFont(style));
        EXPECT_EQ(resolved.fontTable("head"), file.fontTable("head")) << path.toStdString();
        ++checked;
    }
    // Without the exact count, an empty folder or a changed naming scheme would skip every file
    // and still pass. Adding or removing a bundled face means changing this number.
    EXPECT_EQ(checked, 116);
    CanvasTextStyle icons;
    icons.family = QStringLiteral("Material Icons");
    const QRawFont iconFile(fontsFolder() + QStringLiteral("/material-icons/MaterialIcons-Regular.ttf"), 20.0);
    EXPECT_EQ(QRawFont::fromFont(canvasFont(icons)).fontTable("head"), iconFile.fontTable("head"));
}

}  // namespace
}  // namespace orvelle
