#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace korvel::test {

TTempDir::TTempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "korvel-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TTempDir::~TTempDir()
{
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> Lines(const TLineList& list)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < list.Count(); ++i)
        lines.emplace_back(list[i]);
    return lines;
}

bool IsNewContentOf(const std::string& path, const std::string& file)
{
    const std::filesystem::path candidate(path), of(file);
    const std::string name = candidate.filename().string();
    const std::string prefix = "." + of.filename().string() + ".";
    return candidate.parent_path() == of.parent_path() && name.rfind(prefix, 0) == 0 && name.size() > 4 &&
           name.compare(name.size() - 4, 4, ".tmp") == 0;
}

std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Patched(std::string bytes, std::size_t offset, const std::string& with)
{
    bytes.replace(offset, with.size(), with);
    return bytes;
}

THeldLock::THeldLock(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
{
    if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0)
        throw std::runtime_error("cannot lock " + path);
}

THeldLock::~THeldLock()
{
    ::close(fd_);
}

namespace {

bool SetImmutable(const std::string& path, bool on)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

} // namespace

TReadOnlyFile::TReadOnlyFile(const std::string& path)
    : path_(path)
{
    ::chmod(path.c_str(), 0444);
    // Root writes through the mode bits; only the immutable flag stops it.
    if (::geteuid() == 0) {
        immutable_ = SetImmutable(path, true);
        if (!immutable_)
            throw std::runtime_error("cannot make " + path + " read-only for root");
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        throw std::runtime_error(path + " is still writable");
    }
    reason_ = std::strerror(errno);
}

TReadOnlyFile::~TReadOnlyFile()
{
    if (immutable_)
        SetImmutable(path_, false);
    ::chmod(path_.c_str(), 0644);
}

TReadOnlyFolder::TReadOnlyFolder(const std::string& path)
    : path_(path)
{
    ::chmod(path.c_str(), 0555);
    if (::geteuid() == 0) {
        immutable_ = SetImmutable(path, true);
        if (!immutable_)
            throw std::runtime_error("cannot make " + path + " read-only for root");
    }
    const std::string probe = path + "/probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
        throw std::runtime_error(path + " still takes new files");
    }
}

TReadOnlyFolder::~TReadOnlyFolder()
{
    if (immutable_)
        SetImmutable(path_, false);
    ::chmod(path_.c_str(), 0755);
}

} // namespace korvel::test
