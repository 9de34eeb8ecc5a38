/*
 * Gives a test its own temporary folder and environment variables and puts the old values back at
 * the end. ScopedUserFolders combines the two: it makes its folders first, then sets the variables
 * through ScopedEnvironment, which saves a variable's old value before its first change.
 */
#include "support/test_folders.h"

#include <QDir>

#include <cstdlib>
#include <utility>
#include <vector>

namespace orvelle::testing {

TempFolder::TempFolder() : folder_(QDir::tempPath() + QStringLiteral("/orvelle-test-XXXXXX")) {}

QString TempFolder::file(const QString& relative) const { return folder_.filePath(relative); }

std::string TempFolder::stdPath(const QString& relative) const {
    return (relative.isEmpty() ? path() : file(relative)).toStdString();
}

ScopedEnvironment::~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
        if (value) {
            qputenv(name.c_str(), *value);
        } else {
            qunsetenv(name.c_str());
        }
    }
}

void ScopedEnvironment::remember(const char* name) {
    // The first saved value wins: setting a name twice still restores the one from before this
    // object.
    if (saved_.count(name)) {
        return;
    }
    // The optional keeps an unset variable apart from an empty one, since qgetenv gives an empty
    // array for both.
    saved_[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
}

void ScopedEnvironment::set(const char* name, const QString& value) {
    remember(name);
    qputenv(name, value.toUtf8());
}

void ScopedEnvironment::unset(const char* name) {
    remember(name);
    qunsetenv(name);
}

namespace {

// The variables a program reads its user folders from, with the folder each names.
std::vector<std::pair<const char*, QString>> userFolderVariables(const ScopedUserFolders& folders) {
    return {{"APPDATA", folders.roaming()},
            {"LOCALAPPDATA", folders.local()},
            {"HOME", folders.home()},
            {"XDG_DATA_HOME", folders.roaming()},
            {"XDG_STATE_HOME", folders.local()}};
}

}  // namespace

ScopedUserFolders::ScopedUserFolders() {
    for (const char* sub : {"roaming", "local", "home"}) {
        QDir(folder_.path()).mkpath(QString::fromLatin1(sub));
    }
    // environment_ is declared after folder_, so it is destroyed first and the variables stop
    // naming the folder before it is removed.
    for (const auto& [name, folder] : userFolderVariables(*this)) environment_.set(name, folder);
}

void ScopedUserFolders::applyTo(QProcessEnvironment& environment) const {
    for (const auto& [name, folder] : userFolderVariables(*this)) environment.insert(QString::fromLatin1(name), folder);
}

}  // namespace orvelle::testing
