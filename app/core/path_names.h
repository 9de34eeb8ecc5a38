#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace orvelle {

// The text after the last slash or backslash (either separator counts); the whole text when
// there is none.
std::string fileNameFromPath(std::string_view path);

// fileNameFromPath without its last extension. A name whose only dot is its first character
// (".profile") is returned whole.
std::string fileStemFromPath(std::string_view path);

// The lower-case text after the last '.' of a path, or "unknown" when there is none or the path
// ends with it (what usage events report as a file's extension).
std::string fileExtensionLabel(const QString& path);

// The longest name a file system takes for one folder entry (NAME_MAX), counted in bytes of the
// name's UTF-8 form.
inline constexpr qsizetype kMaxFileNameBytes = 255;

// `stem` + `tail` as a file name that fits in kMaxFileNameBytes: `tail` (the program's own suffix,
// counter and extension) is kept whole and `stem` (a name taken from media) loses characters at
// its end. The cut falls between user-perceived characters, so neither a multi-byte character nor
// an accented letter written as letter and mark is split. A `tail` that alone is too long is
// answered whole.
QString fitFileName(const QString& stem, const QString& tail);

// The sibling of `target` that a write fills before it is renamed over `target`: its name with
// ".tmp", fitted by fitFileName, so a target whose name is near the limit can still be written.
QString temporarySiblingPath(const QString& target);

}  // namespace orvelle
