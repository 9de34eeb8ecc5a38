#include "canvas/paint/font_registry.h"

#include <mutex>
#include <set>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFontDatabase>


namespace orvelle {
namespace {

struct Registry {
    std::mutex mutex;  // guards everything below
    std::set<QString> loadedFiles;
    std::set<QString> families;
};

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
    QDirIterator it(folder, {QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files, QDirIterator::Subdirectories);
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
        for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
            state.families.insert(family);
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
