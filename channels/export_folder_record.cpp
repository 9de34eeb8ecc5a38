/*
 * Keeps a short list of folders, newest first, in a JSON file. Adding one reads the whole list,
 * moves the folder to the front, trims the tail and replaces the file, all under one mutex so that
 * two threads cannot lose each other's entry.
 */
#include "channels/export_folder_record.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <mutex>

#include "channels/user_folders.h"

namespace orvelle::channels {

namespace {

// The record is small; anything larger was not written by us and is not read.
constexpr qint64 kMaxRecordBytes = 256 * 1024;

// Serialises the read-modify-write of the record between export jobs of this process.
std::mutex& recordMutex() {
    static std::mutex mutex;
    return mutex;
}

// The caller holds recordMutex.
QStringList readRecord() {
    QFile file(exportFolderRecordPath());
    const QFileInfo info(file);
    if (!info.isFile() || info.size() > kMaxRecordBytes || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList folders;
    // Broken JSON yields an empty array, and an entry that is not a string yields an empty one,
    // which the absolute-path test drops.
    for (const QJsonValue& value : QJsonDocument::fromJson(file.read(kMaxRecordBytes)).array()) {
        const QString folder = value.toString();
        if (QDir::isAbsolutePath(folder) && !folders.contains(folder) && folders.size() < kMaxRecordedExportFolders) {
            folders.append(QDir::cleanPath(folder));
        }
    }
    return folders;
}

}  // namespace

QString exportFolderRecordPath() {
    return localOrvelleFolder() + QStringLiteral("/export_folders.json");
}

void recordExportFolder(const QString& outputPath) {
    if (outputPath.isEmpty()) {
        return;
    }
    const QString folder = QDir::cleanPath(QFileInfo(outputPath).absolutePath());
    const std::lock_guard lock(recordMutex());
    QStringList folders = readRecord();
    // Repeated exports into the newest folder leave the file untouched.
    if (!folders.isEmpty() && folders.front() == folder) {
        return;
    }
    folders.removeAll(folder);
    folders.prepend(folder);
    // With 32 folders on record a new one makes 33, and the oldest goes.
    while (folders.size() > kMaxRecordedExportFolders) {
        folders.removeLast();
    }
    QDir().mkpath(localOrvelleFolder());
    // QSaveFile replaces the target at commit, so an interrupted write leaves the former record
    // whole.
    QSaveFile file(exportFolderRecordPath());
    if (!file.open(QIODevice::WriteOnly)) {
        return;
    }
    file.write(QJsonDocument(QJsonArray::fromStringList(folders)).toJson(QJsonDocument::Compact));
    file.commit();
}

QStringList recordedExportFolders() {
    const std::lock_guard lock(recordMutex());
    return readRecord();
}

}  // namespace orvelle::channels
