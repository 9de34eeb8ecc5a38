#pragma once

#include <QString>
#include <QStringList>

namespace orvelle {

// The typefaces that travel with the program (data/assets/fonts beside it), loaded once at start
// with QFontDatabase::addApplicationFont. Text never reaches a system font through an alias: the
// default face, "monospace", "Courier" and the icon font all resolve to bundled families.
//
// The registry is process-wide because the font database it feeds is; it is written by
// loadBundledFonts (once, at start, on the UI thread) and read from any thread afterwards.

inline constexpr const char* kDefaultFontFamily = "Inter";
inline constexpr const char* kMonospaceFontFamily = "JetBrains Mono";
inline constexpr const char* kCourierFontFamily = "Courier Prime";
inline constexpr const char* kIconFontFamily = "Material Icons";

struct BundledFontsReport {
    int loadedFiles = 0;
    QStringList failedFiles;  // files the font database refused
    QStringList families;     // every family now available, sorted
};

// data/assets/fonts beside the running program.
QString bundledFontsFolder();

// Loads every .ttf under `folder` (recursively). Calling it again with the same folder adds nothing.
BundledFontsReport loadBundledFonts(const QString& folder);

// Whether a family was loaded from the bundled files.
bool isBundledFamilyLoaded(const QString& family);

// The style name of the bundled face of `family` nearest to this weight and slant (an exact
// weight first, else the nearest, heavier on a tie from 400 up, lighter below; the same slant
// before the other). Empty when the family has no bundled face. Faces are chosen by style name
// because the font database's weight mapping is coarser than the files' (ExtraLight and Light
// would meet).
QString bundledStyleName(const QString& family, int weight, bool italic);

// The bundled family that stands for a requested name: "" gives the default face, "monospace"
// JetBrains Mono, "Courier" Courier Prime; any other name is returned as it is.
QString resolveFontFamily(const QString& requested);

}  // namespace orvelle
