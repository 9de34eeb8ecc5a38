#pragma once

#include <QString>
#include <QStringList>

namespace orvelle::channels {

// The folders the program has exported video into, so that cache maintenance can sweep the
// temporary siblings (".orvelle-<name>-<random>.tmp") an export killed mid-file left there, and
// nothing else: only folders named here are ever swept. Kept newest first, at most
// kMaxRecordedExportFolders, as a JSON list of absolute paths in "export_folders.json" in the local
// Orvelle folder. The program's export writes it; the application's cache maintenance reads it.
// Safe on any thread.
inline constexpr int kMaxRecordedExportFolders = 32;

QString exportFolderRecordPath();

// Puts the folder of `outputPath` first in the record. Never fails: a record that cannot be
// written only means a leftover there is not swept.
void recordExportFolder(const QString& outputPath);

QStringList recordedExportFolders();

}  // namespace orvelle::channels
