/*
 * Works on real paths through POSIX calls and error-code overloads, so file-system failures come
 * back as false, 0 or an empty string. Both directory getters end their result in a slash, ready
 * for a file name to be appended.
 */
#include <framework/platform/platform.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

bool Platform::removeFile(std::string path)
{
    // unlink refuses directories, as a file removal should.
    return unlink(path.c_str()) == 0;
}

bool Platform::fileExists(std::string path)
{
    std::error_code ec;
    // Follows symbolic links, so a dangling link counts as missing and a link to a directory is no
    // file.
    const auto status = fs::status(path, ec);
    return !ec && fs::exists(status) && !fs::is_directory(status);
}

int64_t Platform::getFileModificationTime(std::string path)
{
    struct stat st {};
    if(stat(path.c_str(), &st) != 0)
        return 0;
    // Seconds between 1601-01-01 and 1970-01-01, the epoch of this count.
    constexpr int64_t EpochOffset = 11644473600LL;
    // One second and 500 ns after 1970 began gives 11644473601 * 10000000 + 5.
    return (static_cast<int64_t>(st.st_mtim.tv_sec) + EpochOffset) * 10000000LL + st.st_mtim.tv_nsec / 100;
}

bool Platform::renameFile(std::string from, std::string to)
{
    // Checked and renamed in one step, so an existing target is never replaced.
    if(renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Other errors, such as an existing target, are final.
    if(errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the no-replace flag.
    std::error_code ec;
    // The link itself is examined, so even a dangling one blocks the rename.
    if(fs::exists(fs::symlink_status(to, ec)))
        return false;
    fs::rename(from, to, ec);
    return !ec;
}

bool Platform::copyFile(std::string from, std::string to)
{
    std::error_code ec;
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) && !ec;
}

std::string Platform::getTempPath()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string path = tmp && *tmp ? tmp : "/tmp";
    if(path.back() != '/')
        path += '/';
    return path;
}

std::string Platform::getCurrentDir()
{
    std::error_code ec;
    std::string dir = fs::current_path(ec).string();
    // Tested before the slash is added, or a failure would read as the root directory.
    if(ec)
        return {};
    if(dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}
