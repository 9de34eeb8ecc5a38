/*
 * Turns names into full paths for tests, from folders the build passes in as string macros. Most
 * functions join the path without checking that it exists; sharedFixture searches several roots
 * for an existing file, and testOutputFolder creates its folder.
 */
#include "support/test_paths.h"

#include <QDir>
#include <QFileInfo>

namespace orvelle::testing {

QString mediaFixture(const QString& name) {
    return QDir(QStringLiteral(ORVELLE_MEDIA_FIXTURE_DIR)).filePath(name);
}

QString sharedFixture(const QString& relative) {
    QStringList roots;
    const QString configured = qEnvironmentVariable("ORVELLE_SHARED_FIXTURES");
    if (!configured.isEmpty()) {
        roots << configured;
    }
    roots << QStringLiteral(ORVELLE_SOURCE_DIR "/../shared/fixtures") << QStringLiteral("/work/shared/fixtures");
    // Roots are tried for each file in turn, with the configured one first. A file missing there
    // is still looked for in the other two, so one test run may mix roots.
    for (const QString& root : roots) {
        const QString candidate = QDir(root).filePath(relative);
        if (QFileInfo::exists(candidate)) {
            return QDir::cleanPath(candidate);
        }
    }
    return QString();
}

QString builtProgram(const QString& name) {
    return QDir(QStringLiteral(ORVELLE_TEST_HELPER_DIR)).filePath(name);
}

QString sourceFile(const QString& relative) {
    return QDir(QStringLiteral(ORVELLE_SOURCE_DIR)).filePath(relative);
}

QString programDataFolder() {
    return QStringLiteral(ORVELLE_OUTPUT_DIR "/data");
}

QString testOutputFolder(const QString& name) {
    const QString folder = QDir(QStringLiteral(ORVELLE_TEST_OUTPUT_DIR)).filePath(name);
    // Succeeds when the folder already exists and keeps its contents, so files from earlier runs
    // may still be there.
    QDir().mkpath(folder);
    return folder;
}

QString bundledFontsFolder() {
    return QStringLiteral(ORVELLE_OUTPUT_DIR "/data/assets/fonts");
}

QString fontconfigFile() {
    return QStringLiteral(ORVELLE_FONTCONFIG_FILE);
}

}  // namespace orvelle::testing
