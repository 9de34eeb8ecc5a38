#include "support/test_folders.h"

#include <QDir>

#include <cstdlib>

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
    if (saved_.count(name)) {
        return;
    }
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

ScopedUserFolders::ScopedUserFolders() {
    for (const char* sub : {"roaming", "local", "home"}) {
        QDir(folder_.path()).mkpath(QString::fromLatin1(sub));
    }
    environment_.set("APPDATA", roaming());
    environment_.set("LOCALAPPDATA", local());
    environment_.set("HOME", home());
    environment_.set("XDG_DATA_HOME", roaming());
    environment_.set("XDG_STATE_HOME", local());
}

}  // namespace orvelle::testing
