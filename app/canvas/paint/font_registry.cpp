#include "canvas/paint/font_registry.h"

#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFontDatabase>
#include <QRawFont>

namespace orvelle {
namespace {

struct Face {
    QString family;
    QString styleName;
    int weight = 400;
    bool italic = false;
};

struct Registry {
    std::mutex mutex;  // guards everything below
    std::set<QString> loadedFiles;
    std::set<QString> families;
    std::vector<Face> faces;
};

// The weight a face's style name stands for ("ExtraLight Italic" is 200). Names, not the OS/2
// weight class: some families give Thin and ExtraLight the same class (250), and QRawFont::weight
// reports 400 for many static faces. An unknown name falls back to the weight class.
int weightOfFace(const QRawFont& font) {
    static const std::pair<const char*, int> names[] = {
        {"Thin", 100},   {"ExtraLight", 200}, {"Light", 300}, {"Regular", 400},   {"", 400},
        {"Medium", 500}, {"SemiBold", 600},   {"Bold", 700},  {"ExtraBold", 800}, {"Black", 900},
    };
    QString name = font.styleName();
    name.remove(QStringLiteral("Italic"));
    name = name.trimmed();
    for (const auto& [text, weight] : names) {
        if (name == QLatin1String(text)) {
            return weight;
        }
    }
    const QByteArray os2 = font.fontTable("OS/2");
    if (os2.size() < 6) {
        return font.weight();
    }
    return (static_cast<uchar>(os2.at(4)) << 8) | static_cast<uchar>(os2.at(5));
}

// Lower is better: the slant first, then the weight distance, then the direction of a tie.
int faceDistance(const Face& face, int weight, bool italic) {
    const int slant = face.italic == italic ? 0 : 100000;
    const int distance = std::abs(face.weight - weight) * 2;
    const bool heavier = face.weight > weight;
    const bool preferred = weight >= 400 ? heavier : !heavier;
    return slant + distance + (distance != 0 && !preferred ? 1 : 0);
}

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

QString bundledFontsFolder() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/data/assets/fonts");
}

BundledFontsReport loadBundledFonts(const QString& folder) {
    BundledFontsReport report;
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << it.next();
    }
    files.sort();
    Registry& state = registry();
    std::lock_guard lock(state.mutex);
    for (const QString& file : files) {
        if (state.loadedFiles.count(file) != 0) {
            continue;
        }
        const int id = QFontDatabase::addApplicationFont(file);
        if (id < 0) {
            report.failedFiles << file;
            continue;
        }
        state.loadedFiles.insert(file);
        ++report.loadedFiles;
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        for (const QString& family : families) {
            state.families.insert(family);
        }
        // The face's own weight class and slant, and the style name the database filed it under.
        const QRawFont raw(file, 12.0);
        if (raw.isValid() && !families.isEmpty() && QFontDatabase::styles(families.front()).contains(raw.styleName())) {
            state.faces.push_back(
                Face{families.front(), raw.styleName(), weightOfFace(raw), raw.style() != QFont::StyleNormal});
        }
    }
    for (const QString& family : state.families) {
        report.families << family;
    }
    return report;
}

bool isBundledFamilyLoaded(const QString& family) {
    Registry& state = registry();
    std::lock_guard lock(state.mutex);
    return state.families.count(family) != 0;
}

QString bundledStyleName(const QString& family, int weight, bool italic) {
    Registry& state = registry();
    std::lock_guard lock(state.mutex);
    const Face* best = nullptr;
    for (const Face& face : state.faces) {
        if (face.family == family &&
            (best == nullptr || faceDistance(face, weight, italic) < faceDistance(*best, weight, italic))) {
            best = &face;
        }
    }
    return best ? best->styleName : QString();
}

QString resolveFontFamily(const QString& requested) {
    if (requested.isEmpty()) {
        return QString::fromLatin1(kDefaultFontFamily);
    }
    if (requested == QLatin1String("monospace")) {
        return QString::fromLatin1(kMonospaceFontFamily);
    }
    if (requested == QLatin1String("Courier")) {
        return QString::fromLatin1(kCourierFontFamily);
    }
    return requested;
}

}  // namespace orvelle
