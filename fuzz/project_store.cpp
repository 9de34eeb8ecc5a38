// The project store on real files: the input becomes a main file, its backup and files of its data
// folder, which the project reader and the library scan then read. Input parts are separated by a
// line "--fuzz-part--": main file, backup, then data-folder files whose first line is their name.
#include <QDir>
#include <QFile>

#include <string>
#include <vector>

#include "core/file_system_error.h"
#include "fuzz_support.h"
#include "project/model/project_format_error.h"
#include "project/model/project_library_scan.h"
#include "project/model/project_storage.h"

using namespace orvelle;

namespace {

constexpr std::string_view kPartSeparator = "\n--fuzz-part--\n";

std::vector<std::string_view> partsOf(std::string_view bytes) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto end = bytes.find(kPartSeparator);
        parts.push_back(bytes.substr(0, end));
        if (end == std::string_view::npos) {
            return parts;
        }
        bytes.remove_prefix(end + kPartSeparator.size());
    }
}

void writeFile(const QString& path, std::string_view bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
}

// A data-folder file name from the input: plain characters only, so no part leaves the folder.
QString safeName(std::string_view line) {
    QString name;
    for (const char c : line.substr(0, 80)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.';
        name += plain ? QChar::fromLatin1(c) : QChar(u'_');
    }
    return name.isEmpty() || name.startsWith(u'.') ? QStringLiteral("_") + name : name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString root = fuzz::scratchFolder() + QStringLiteral("/projects");
    QDir(root).removeRecursively();
    QDir().mkpath(root + QStringLiteral("/p.data"));
    const QString main = root + QStringLiteral("/p.json");

    const std::vector<std::string_view> parts = partsOf(fuzz::bytesOf(data, size));
    writeFile(main, parts[0]);
    if (parts.size() > 1) {
        writeFile(main + QStringLiteral(".bak"), parts[1]);
    }
    for (size_t index = 2; index < parts.size(); ++index) {
        const auto lineEnd = parts[index].find('\n');
        const std::string_view rest =
            lineEnd == std::string_view::npos ? std::string_view() : parts[index].substr(lineEnd + 1);
        writeFile(root + QStringLiteral("/p.data/") + safeName(parts[index].substr(0, lineEnd)), rest);
    }

    try {
        readStoredProject(main);
    } catch (const ProjectFormatError&) {
    } catch (const FileSystemError&) {
    } catch (const Json::parse_error&) {
    }
    // Unreadable files are skipped, never thrown.
    scanProjectLibrary({.root = root, .aiMediaId = std::nullopt, .design = nullptr});
    return 0;
}
