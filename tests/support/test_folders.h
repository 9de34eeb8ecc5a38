#pragma once

#include <QProcessEnvironment>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <optional>
#include <string>

namespace orvelle::testing {

// A fresh folder removed with everything in it when the test ends.
class TempFolder {
public:
    TempFolder();
    QString path() const { return folder_.path(); }
    // `relative` inside the folder.
    QString file(const QString& relative) const;
    std::string stdPath(const QString& relative = QString()) const;

private:
    QTemporaryDir folder_;
};

// Sets an environment variable for the life of the object and restores the previous value.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const char* name, const QString& value);
    void unset(const char* name);

private:
    void remember(const char* name);
    std::map<std::string, std::optional<QByteArray>> saved_;
};

// Points APPDATA, LOCALAPPDATA, HOME and the XDG folders into a temporary folder, so a test never
// touches the real user's data. roaming() and local() are the two Orvelle base folders' parents.
class ScopedUserFolders {
public:
    ScopedUserFolders();
    QString root() const { return folder_.path(); }
    QString roaming() const { return folder_.file(QStringLiteral("roaming")); }
    QString local() const { return folder_.file(QStringLiteral("local")); }
    QString home() const { return folder_.file(QStringLiteral("home")); }
    // The same folders for a program this test starts, whatever this process's own are by then.
    void applyTo(QProcessEnvironment& environment) const;

private:
    TempFolder folder_;
    ScopedEnvironment environment_;
};

}  // namespace orvelle::testing
