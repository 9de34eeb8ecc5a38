#pragma once

#include <string>

// A file written under a name of its own beside its target and put in the target's place only once
// it is complete, so nobody (a cache, a later step of the export) ever reads a half-written file at
// the target. The temporary name is new (created exclusively, so two writers aimed at the same
// target never share one) and starts with ".orvelle-"; it is opened as a plain local file only.

namespace orvelle::runner {

// The folder part of `path` ("." without a slash, "/" for a file at the root).
std::string ParentFolderOf(const std::string& path);

class TemporarySiblingFile {
public:
    TemporarySiblingFile() = default;
    // Removes a temporary file that was not published.
    ~TemporarySiblingFile();

    TemporarySiblingFile(const TemporarySiblingFile&) = delete;
    TemporarySiblingFile& operator=(const TemporarySiblingFile&) = delete;

    // Creates the temporary file in the folder of `targetPath` for writing; 0, or the errno of the
    // refusal (EINVAL for an empty path or one naming a folder).
    int Create(const std::string& targetPath);

    // Flushes the file to disk, closes it, renames it over the target and flushes the folder; 0, or
    // the errno of the failing step, after which the temporary file is gone and the target is
    // as it was.
    int Publish();

    // Closes and removes the temporary file, if there is one.
    void Discard();

    int descriptor() const { return descriptor_; }
    const std::string& temporaryPath() const { return temporaryPath_; }
    bool holdsFile() const { return !temporaryPath_.empty(); }

private:
    std::string targetPath_;
    std::string temporaryPath_;
    int descriptor_ = -1;
};

}  // namespace orvelle::runner
