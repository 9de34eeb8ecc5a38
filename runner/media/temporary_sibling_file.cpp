/*
 * Lets a file appear at its target path only when complete. Create opens a hidden, randomly named
 * file in the target's folder, the caller fills it through the descriptor, and Publish syncs it
 * and renames it over the target. Discard removes an unpublished file and also runs on destruction
 * and before each new Create. Failures come back as errno values, with 0 for success.
 */
#include "media/temporary_sibling_file.h"

#include <cerrno>
#include <cstdio>
#include <random>

#include <fcntl.h>
#include <unistd.h>

namespace orvelle::runner {

namespace {

std::string SiblingNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RandomSiblingSuffix() {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string suffix(10, '0');
    for (char& digit : suffix) {
        // The array size includes the terminating null, hence the minus one: 36 possible
        // characters.
        digit = kDigits[random() % (sizeof kDigits - 1)];
    }
    return suffix;
}

}  // namespace

std::string ParentFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

TemporarySiblingFile::~TemporarySiblingFile() {
    Discard();
}

int TemporarySiblingFile::Create(const std::string& targetPath) {
    Discard();
    const std::string name = SiblingNameOf(targetPath);
    // A null byte would cut the path short in the C calls below, so it is refused along with names
    // that cannot be a file.
    if (name.empty() || name == "." || name == ".." || targetPath.find('\0') != std::string::npos) {
        return EINVAL;
    }
    const std::string folder = ParentFolderOf(targetPath);
    // Only a name clash is worth another try; the folder's own refusals come back at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string candidate = folder + "/.orvelle-" + name + "-" + RandomSiblingSuffix() + ".tmp";
        // O_EXCL makes open fail with EEXIST on a taken name, so an existing file is never reused.
        const int descriptor = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (descriptor >= 0) {
            descriptor_ = descriptor;
            temporaryPath_ = std::move(candidate);
            targetPath_ = targetPath;
            return 0;
        }
        if (errno != EEXIST) {
            return errno;
        }
    }
    return EEXIST;
}

int TemporarySiblingFile::Publish() {
    if (!holdsFile()) {
        return EBADF;
    }
    // The contents must reach the disk before the rename, or a power cut could leave an incomplete
    // file under the target name.
    int failure = fsync(descriptor_) == 0 ? 0 : errno;
    if (close(descriptor_) != 0 && failure == 0) {
        failure = errno;
    }
    // Cleared even when close failed, so that Discard does not close the same number again.
    descriptor_ = -1;
    if (failure == 0 && std::rename(temporaryPath_.c_str(), targetPath_.c_str()) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        Discard();
        return failure;
    }
    temporaryPath_.clear();
    // The rename itself survives a power cut only once the folder is on disk too.
    const int folder = open(ParentFolderOf(targetPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Syncing the folder is best effort: the file is already in place, so a failure here does not
    // change the result.
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return 0;
}

void TemporarySiblingFile::Discard() {
    if (descriptor_ >= 0) {
        close(descriptor_);
        descriptor_ = -1;
    }
    if (!temporaryPath_.empty()) {
        unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
    }
}

}  // namespace orvelle::runner
