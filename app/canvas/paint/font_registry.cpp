#include "canvas/paint/font_registry.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFontDatabase>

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
// weight class: some families give Thin and ExtraLight the same class (250), and the database's
// weight mapping folds some of them together. An unknown name falls back to the database's weight.
int weightOfFace(const QString& family, const QString& styleName) {
    static const std::pair<const char*, int> names[] = {
        {"Thin", 100},   {"ExtraLight", 200}, {"Light", 300}, {"Regular", 400},   {"", 400},
        {"Medium", 500}, {"SemiBold", 600},   {"Bold", 700},  {"ExtraBold", 800}, {"Black", 900},
    };
    QString name = styleName;
    name.remove(QStringLiteral("Italic"));
    name = name.trimmed();
    for (const auto& [text, weight] : names) {
        if (name == QLatin1String(text)) {
            return weight;
        }
    }
    return QFontDatabase::weight(family, styleName);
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
    // The family each new file is filed under first (a static face is also filed under a family
    // of its own weight, "Inter Light", which text never asks for).
    std::set<QString> newFamilies;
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
        if (!families.isEmpty()) {
            newFamilies.insert(families.front());
        }
    }
    // The faces as the database filed them, read once every file is in: opening each file again
    // to read its names cost more than adding it (a fifth of a second for the bundle at start).
    for (const QString& family : newFamilies) {
        for (const QString& styleName : QFontDatabase::styles(family)) {
            const bool known = std::any_of(state.faces.begin(), state.faces.end(), [&](const Face& face) {
                return face.family == family && face.styleName == styleName;
            });
            if (!known) {
                state.faces.push_back(Face{family, styleName, weightOfFace(family, styleName),
                                           QFontDatabase::italic(family, styleName)});
            }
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
