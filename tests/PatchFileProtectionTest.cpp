// The patch file's own protections, tried as an ordinary user and as root: a first application
// writes the patch file anew, and the new file keeps what its owner set on it (owner, group,
// permissions, access control list, extended attributes, its other names), or the run is
// refused before either file changes. The file that was checked is the file replaced.

#include "Errors.h"
#include "FileAccess.h"
#include "PatchOps.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace korvel {
namespace {

using test::ErrorOf;
using test::FolderNames;
using test::kFresh;
using test::kPatched;
using test::kSection;
using test::kStrangerId;
using test::kUserGroup;
using test::kUserId;
using test::kUserOtherGroup;
using test::ReadFile;
using test::Replaced;
using test::Stock;
using test::WriteFile;

// What a file's owner set on it.
struct TKept {
    unsigned owner;
    unsigned group;
    unsigned mode;
    unsigned links;
    std::map<std::string, std::string> attributes;
    // The file attributes chattr sets that a user may set: no access time, no dump, synchronous.
    int flags = 0;
    bool operator==(const TKept&) const = default;
};

constexpr int kUserFileFlags = FS_NOATIME_FL | FS_NODUMP_FL | FS_SYNC_FL;

int FileFlagsOf(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        flags = 0;
    if (fd >= 0)
        ::close(fd);
    return flags & kUserFileFlags;
}

bool SetFileFlags(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int current = 0;
    const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &current) == 0 &&
                     (current |= flags, ::ioctl(fd, FS_IOC_SETFLAGS, &current) == 0);
    if (fd >= 0)
        ::close(fd);
    return set && FileFlagsOf(path) == flags;
}

void PrintTo(const TKept& kept, std::ostream* os)
{
    *os << kept.owner << ":" << kept.group << " " << std::oct << kept.mode << std::dec << " links " << kept.links
        << " flags " << kept.flags;
    for (const auto& [name, value] : kept.attributes)
        *os << " " << name << "(" << value.size() << " bytes)";
}

TKept KeptOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw std::runtime_error("cannot stat " + path);
    TKept kept{info.st_uid, info.st_gid, info.st_mode & 07777u, static_cast<unsigned>(info.st_nlink), {},
               FileFlagsOf(path)};
    char names[4096];
    const ssize_t size = ::listxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; size > 0 && at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[4096];
        const ssize_t got = ::getxattr(path.c_str(), names + at, value, sizeof value);
        kept.attributes[names + at] = std::string(value, got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    return kept;
}

void Own(const std::string& path, unsigned owner, unsigned group, unsigned mode)
{
    if (::chown(path.c_str(), owner, group) != 0 || ::chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("cannot set the owner of " + path);
}

// An access control list in the form the system stores it: user::rw-, user:4242 with
// forUser, group::r--, mask, other::r--.
std::string AccessControlList(std::uint16_t forUser = 4, std::uint16_t mask = 4, std::uint16_t other = 4)
{
    std::string acl;
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            acl += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    const struct {
        std::uint16_t tag, permissions;
        std::uint32_t id;
    } entries[] = {{0x01, 6, 0xFFFFFFFF}, {0x02, forUser, 4242}, {0x04, 4, 0xFFFFFFFF}, {0x10, mask, 0xFFFFFFFF},
                   {0x20, other, 0xFFFFFFFF}};
    for (const auto& entry : entries) {
        put(entry.tag, 2);
        put(entry.permissions, 2);
        put(entry.id, 4);
    }
    return acl;
}

// Sets an attribute; false where the file system keeps none of its kind.
bool SetAttribute(const std::string& path, const char* name, const std::string& value)
{
    return ::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

enum class TRunAs { OrdinaryUser, Root };

struct TProtectionCase {
    const char* name;
    TRunAs runAs;
    // Protects the patch file, as root; false where this file system cannot.
    std::function<bool(const std::string& patch, const std::string& folder)> protect;
    // The refusal, "{patch}" for the patch file's full path; empty: the patch is applied.
    std::string error;
};

using PatchFileChecked = test::TPatchFiles;

class PatchFileProtection : public test::TPatchFiles, public ::testing::WithParamInterface<TProtectionCase> {};

// The run's words: the error, or the messages and the outcome.
std::string Outcome(const std::function<bool()>& run, const test::TRecordedMessages& messages)
{
    try {
        const bool outcome = run();
        return std::to_string(messages.shown.size()) + " messages, outcome " + (outcome ? "yes" : "no");
    } catch (const EPatchError& e) {
        return std::to_string(messages.shown.size()) + " messages, error: " + e.what();
    }
}

TEST_P(PatchFileProtection, IsKeptOrTheRunIsRefused)
{
    const TProtectionCase& c = GetParam();
    Given(kFresh, Stock());
    const std::string folder = dir.Path().string();
    Own(folder, kUserId, kUserGroup, 0755);
    Own(target, kUserId, kUserGroup, 0644);
    Own(patch, kUserId, kUserGroup, 0644);
    if (!c.protect(patch, folder))
        GTEST_SKIP() << "this file system cannot hold what the case sets on the patch file";
    const TKept before = KeptOf(patch);
    const std::vector<std::string> names = FolderNames(folder);

    std::string outcome;
    const auto work = [&] { return Outcome([&] { return Apply(); }, messages); };
    if (c.runAs == TRunAs::Root) {
        outcome = work();
    } else if (const std::optional<std::string> asUser = test::AsOrdinaryUser(work)) {
        outcome = *asUser;
    } else {
        GTEST_SKIP() << "not run as root, so it cannot run as an ordinary user either";
    }

    EXPECT_EQ(KeptOf(patch), before);
    EXPECT_EQ(FolderNames(folder), names);
    if (c.error.empty()) {
        EXPECT_EQ(outcome, "2 messages, outcome yes");
        EXPECT_EQ(ReadFile(patch), kFresh + kSection);
        EXPECT_EQ(ReadFile(target), kPatched);
        return;
    }
    // Refused before the message that undo data is being added.
    EXPECT_EQ(outcome, "0 messages, error: " + Replaced(c.error, "{patch}", patch));
    EXPECT_EQ(ReadFile(patch), kFresh);
    EXPECT_EQ(ReadFile(target), Stock());
}

bool Mode(const std::string& patch, unsigned mode)
{
    return ::chmod(patch.c_str(), mode) == 0;
}

bool OwnedBy(const std::string& patch, unsigned owner, unsigned group, unsigned mode)
{
    Own(patch, owner, group, mode);
    return true;
}

bool HardLinked(const std::string& patch, const std::string& folder)
{
    std::filesystem::create_hard_link(patch, folder + "/other-name.kv");
    return true;
}

const std::string kCannotKeep = "The file \"{patch}\" cannot be written anew with what its owner set on it kept: ";
const std::string kCopyIt = ". Copy it to a file of your own and choose the copy.";

INSTANTIATE_TEST_SUITE_P(
    Kinds, PatchFileProtection,
    ::testing::Values(
        TProtectionCase{"ReadOnlyForTheUser", TRunAs::OrdinaryUser,
                        [](const std::string& p, const std::string&) { return Mode(p, 0444); },
                        test::PatchNotWritable("{patch}")},
        // Root may write any file, but a file no one may write is read-only to it too.
        TProtectionCase{"ReadOnlyForRoot", TRunAs::Root,
                        [](const std::string& p, const std::string&) { return Mode(p, 0444); },
                        test::PatchNotWritable("{patch}")},
        TProtectionCase{"WritableFileOfAnotherUser", TRunAs::OrdinaryUser,
                        [](const std::string& p, const std::string&) { return OwnedBy(p, kStrangerId, kStrangerId, 0666); },
                        kCannotKeep + "it belongs to another user, and its new content would be yours" + kCopyIt},
        TProtectionCase{"FileOfAnotherUserForRoot", TRunAs::Root,
                        [](const std::string& p, const std::string&) { return OwnedBy(p, kStrangerId, kStrangerId, 0640); },
                        ""},
        TProtectionCase{"HardLinkedForTheUser", TRunAs::OrdinaryUser, HardLinked,
                        kCannotKeep + "it has 2 names (hard links), and the others would keep the old text" + kCopyIt},
        TProtectionCase{"HardLinkedForRoot", TRunAs::Root, HardLinked,
                        kCannotKeep + "it has 2 names (hard links), and the others would keep the old text" + kCopyIt},
        TProtectionCase{"GroupOfTheUser", TRunAs::OrdinaryUser,
                        [](const std::string& p, const std::string&) { return OwnedBy(p, kUserId, kUserOtherGroup, 0640); },
                        ""},
        TProtectionCase{"GroupTheUserIsNotIn", TRunAs::OrdinaryUser,
                        [](const std::string& p, const std::string&) { return OwnedBy(p, kUserId, kStrangerId, 0664); },
                        kCannotKeep + "its group cannot be kept (" + std::strerror(EPERM) + ")" + kCopyIt},
        TProtectionCase{"PrivateFile", TRunAs::OrdinaryUser,
                        [](const std::string& p, const std::string&) { return Mode(p, 0600); }, ""},
        TProtectionCase{"AccessControlList", TRunAs::OrdinaryUser,
                        [](const std::string& p, const std::string&) {
                            return SetAttribute(p, "system.posix_acl_access", AccessControlList());
                        },
                        ""},
        // The folder hands its new files an access control list the patch file never had.
        TProtectionCase{"NoAccessControlListWhereTheFolderGivesOne", TRunAs::OrdinaryUser,
                        [](const std::string&, const std::string& folder) {
                            return SetAttribute(folder, "system.posix_acl_default", AccessControlList());
                        },
                        ""},
        TProtectionCase{"ExtendedAttribute", TRunAs::OrdinaryUser,
                        [](const std::string& p, const std::string&) { return SetAttribute(p, "user.origin", "forum"); },
                        ""},
        // chattr +A +d +S.
        TProtectionCase{"FileAttributes", TRunAs::OrdinaryUser,
                        [](const std::string& p, const std::string&) { return SetFileFlags(p, kUserFileFlags); },
                        ""}),
    test::CaseName);

// The new content is never readable by more people than the patch file, not even for a moment:
// it is looked at the moment it is made, under a umask that takes nothing away.
TEST_F(PatchFileChecked, NewContentIsNeverOpenerThanTheFile)
{
    Given(kFresh, Stock());
    Own(dir.Path().string(), kUserId, kUserGroup, 0755);
    Own(target, kUserId, kUserGroup, 0644);
    Own(patch, kUserId, kUserGroup, 0600);
    const std::optional<std::string> outcome = test::AsOrdinaryUser([&] {
        ::umask(0);
        std::string seen;
        TFileSeam seam([&](TFileCall call, const std::string& path, std::uint64_t, std::size_t size) {
            struct stat info {};
            if (call == TFileCall::Open && test::IsNewContentOf(path, patch) && ::lstat(path.c_str(), &info) == 0)
                seen += std::to_string(info.st_mode & 0777) + " ";
            return TCallVerdict{size, 0};
        });
        return seen + Outcome([&] { return Apply(&seam); }, messages);
    });
    if (!outcome)
        GTEST_SKIP() << "not run as root, so it cannot run as an ordinary user either";
    EXPECT_EQ(*outcome, std::to_string(0600) + " 2 messages, outcome yes");
    EXPECT_EQ(KeptOf(patch).mode, 0600u);
}

// What each one may do with a file, as permission bits: its owner, its owning group, everyone
// else, and each user and group its access control list names, as the list's mask leaves them.
std::map<std::string, unsigned> AccessOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw std::runtime_error("cannot stat " + path);
    std::map<std::string, unsigned> access;
    const std::string owner = "owner " + std::to_string(info.st_uid);
    const std::string group = "group " + std::to_string(info.st_gid);
    access[owner] = (info.st_mode >> 6) & 7;
    access[group] = (info.st_mode >> 3) & 7;
    access["other"] = info.st_mode & 7;
    char acl[1024];
    const ssize_t size = ::getxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl);
    if (size <= 4)
        return access;
    unsigned mask = 7;
    std::vector<std::pair<std::string, unsigned>> masked;
    for (ssize_t at = 4; at + 8 <= size; at += 8) {
        std::uint16_t tag, permissions;
        std::uint32_t id;
        std::memcpy(&tag, acl + at, 2);
        std::memcpy(&permissions, acl + at + 2, 2);
        std::memcpy(&id, acl + at + 4, 4);
        if (tag == 0x01)
            access[owner] = permissions;
        else if (tag == 0x02)
            masked.push_back({"user " + std::to_string(id), permissions});
        else if (tag == 0x04)
            masked.push_back({group, permissions});
        else if (tag == 0x08)
            masked.push_back({"group " + std::to_string(id), permissions});
        else if (tag == 0x10)
            mask = permissions;
        else if (tag == 0x20)
            access["other"] = permissions;
    }
    for (const auto& [who, permissions] : masked)
        access[who] = permissions & mask;
    return access;
}

// An access control list that gives user 4242 read and write, the owning group read only, and
// so a mask of read and write.
std::string ListWithAWiderMask()
{
    return AccessControlList(6, 6, 0);
}

struct TNeverWiderCase {
    const char* name;
    TRunAs runAs;
    std::function<bool(const std::string& patch, const std::string& folder)> protect;
};

class NewContentNeverWider : public test::TPatchFiles, public ::testing::WithParamInterface<TNeverWiderCase> {};

// At every step of giving the new content the file's protections, no one may do more with it
// than with the file: it is looked at before each step and as it is first written, under a
// umask that takes nothing away.
TEST_P(NewContentNeverWider, AtAnyMoment)
{
    const TNeverWiderCase& c = GetParam();
    Given(kFresh, Stock());
    const std::string folder = dir.Path().string();
    Own(folder, kUserId, kUserGroup, 0755);
    Own(target, kUserId, kUserGroup, 0644);
    Own(patch, kUserId, kUserGroup, 0640);
    if (!c.protect(patch, folder))
        GTEST_SKIP() << "this file system cannot hold what the case sets on the patch file";
    const std::map<std::string, unsigned> allowed = AccessOf(patch);
    const auto run = [&] {
        ::umask(0);
        std::string wider;
        int looks = 0;
        TFileSeam seam([&](TFileCall call, const std::string& path, std::uint64_t, std::size_t size) {
            if (!test::IsNewContentOf(path, patch) || (call != TFileCall::Protect && call != TFileCall::Write))
                return TCallVerdict{size, 0};
            ++looks;
            for (const auto& [who, permissions] : AccessOf(path)) {
                // Root may do anything; the new file is root's for a moment when root runs.
                if (who == "owner 0")
                    continue;
                const auto granted = allowed.find(who);
                const unsigned most = granted != allowed.end() ? granted->second : allowed.at("other");
                if ((permissions & ~most) != 0)
                    wider += who + " " + std::to_string(permissions) + "; ";
            }
            return TCallVerdict{size, 0};
        });
        const std::string outcome = Outcome([&] { return Apply(&seam); }, messages);
        return std::to_string(looks > 1) + " " + wider + outcome;
    };
    std::string outcome;
    if (c.runAs == TRunAs::Root) {
        outcome = run();
    } else if (const std::optional<std::string> asUser = test::AsOrdinaryUser(run)) {
        outcome = *asUser;
    } else {
        GTEST_SKIP() << "not run as root, so it cannot run as an ordinary user either";
    }
    EXPECT_EQ(outcome, "1 2 messages, outcome yes");
    EXPECT_EQ(AccessOf(patch), allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Protections, NewContentNeverWider,
    ::testing::Values(
        TNeverWiderCase{"ListWithAWiderMaskForTheUser", TRunAs::OrdinaryUser,
                        [](const std::string& p, const std::string&) {
                            return SetAttribute(p, "system.posix_acl_access", ListWithAWiderMask());
                        }},
        TNeverWiderCase{"ListWithAWiderMaskForRoot", TRunAs::Root,
                        [](const std::string& p, const std::string&) {
                            return SetAttribute(p, "system.posix_acl_access", ListWithAWiderMask());
                        }},
        // The folder hands a new file a list that lets user 4242 read it; the file has none.
        TNeverWiderCase{"FolderListForTheUser", TRunAs::OrdinaryUser,
                        [](const std::string&, const std::string& folder) {
                            return SetAttribute(folder, "system.posix_acl_default", AccessControlList());
                        }},
        TNeverWiderCase{"FolderListForRoot", TRunAs::Root,
                        [](const std::string&, const std::string& folder) {
                            return SetAttribute(folder, "system.posix_acl_default", AccessControlList());
                        }},
        TNeverWiderCase{"AnotherUsersFileForRoot", TRunAs::Root,
                        [](const std::string& p, const std::string&) {
                            Own(p, kStrangerId, kStrangerId, 0640);
                            return SetAttribute(p, "system.posix_acl_access", ListWithAWiderMask());
                        }}),
    test::CaseName);

// A file whose new content is made as it is (the user's own, private, no attributes) gets no
// change of owner, permissions or attributes at all: some file systems (FAT through FUSE, as on
// a memory card) refuse every one, even one that changes nothing.
TEST_F(PatchFileChecked, NoProtectionIsChangedThatAlreadyHolds)
{
    Given(kFresh, Stock());
    Own(dir.Path().string(), kUserId, kUserGroup, 0755);
    Own(target, kUserId, kUserGroup, 0644);
    Own(patch, kUserId, kUserGroup, 0600);
    const std::optional<std::string> outcome = test::AsOrdinaryUser([&] {
        ::umask(077);
        int changes = 0;
        TFileSeam seam([&](TFileCall call, const std::string&, std::uint64_t, std::size_t size) {
            changes += call == TFileCall::Protect ? 1 : 0;
            return TCallVerdict{size, 0};
        });
        const std::string outcome = Outcome([&] { return Apply(&seam); }, messages);
        return std::to_string(changes) + " changes, " + outcome;
    });
    if (!outcome)
        GTEST_SKIP() << "not run as root, so it cannot run as an ordinary user either";
    EXPECT_EQ(*outcome, "0 changes, 2 messages, outcome yes");
    EXPECT_EQ(ReadFile(patch), kFresh + kSection);
}

// ---- The file checked is the file replaced ----

TEST_F(PatchFileChecked, ALinkSwappedMeanwhileDoesNotRedirectTheWrite)
{
    Given(kFresh, Stock());
    std::filesystem::create_directory(dir.File("real"));
    const std::string real = dir.File("real/fix.kv"), decoy = dir.File("decoy.kv");
    std::filesystem::rename(patch, real);
    std::filesystem::create_symlink(real, patch);
    WriteFile(decoy, "not a patch");
    bool swapped = false;
    // Once the link was followed, it is pointed elsewhere.
    TFileSeam seam([&](TFileCall call, const std::string& path, std::uint64_t, std::size_t size) {
        if (call == TFileCall::Write && !swapped && test::IsNewContentOf(path, real)) {
            std::filesystem::remove(patch);
            std::filesystem::create_symlink(decoy, patch);
            swapped = true;
        }
        return TCallVerdict{size, 0};
    });
    EXPECT_TRUE(Apply(&seam));
    EXPECT_TRUE(swapped);
    EXPECT_EQ(ReadFile(real), kFresh + kSection);
    EXPECT_EQ(ReadFile(decoy), "not a patch");
    EXPECT_EQ(ReadFile(target), kPatched);
    EXPECT_EQ(FolderNames(dir.File("real")), std::vector<std::string>{"fix.kv"});
}

TEST_F(PatchFileChecked, AFilePutInItsPlaceMeanwhileIsNotReplaced)
{
    Given(kFresh, Stock());
    const std::string other = dir.File("other.kv");
    // Moved over the patch file just before its new content would be.
    TFileSeam seam([&](TFileCall call, const std::string& path, std::uint64_t, std::size_t size) {
        if (call == TFileCall::Rename && path == patch) {
            WriteFile(other, "another program's file");
            std::filesystem::rename(other, patch);
        }
        return TCallVerdict{size, 0};
    });
    EXPECT_EQ(ErrorOf([&] { Apply(&seam); }),
              "The patch file \"" + patch + "\" has changed since it was chosen. Choose it again.");
    EXPECT_EQ(ReadFile(patch), "another program's file");
    EXPECT_EQ(ReadFile(target), Stock());
    ExpectNoStrayFiles();
}

} // namespace
} // namespace korvel

namespace korvel {
namespace {

// ---- An edit made while the patch is applied is kept ----

struct TEditCase {
    const char* name;
    TRunAs runAs;
    // Another program's edit of the patch file, made just before its new content would take
    // its place; what the file then holds.
    std::function<void(const std::string& patch)> edit;
    std::string edited;
};

class EditWhileApplied : public test::TPatchFiles, public ::testing::WithParamInterface<TEditCase> {};

// The program that edits ignores the lock, as any editor does: the run sees the edit, keeps it,
// and writes nothing.
TEST_P(EditWhileApplied, IsKeptAndTheRunRefused)
{
    const TEditCase& c = GetParam();
    Given(kFresh, Stock());
    Own(dir.Path().string(), kUserId, kUserGroup, 0755);
    Own(target, kUserId, kUserGroup, 0644);
    Own(patch, kUserId, kUserGroup, 0644);
    const auto run = [&] {
        TFileSeam seam([&](TFileCall call, const std::string& path, std::uint64_t, std::size_t size) {
            if (call == TFileCall::Rename && path == patch)
                c.edit(patch);
            return TCallVerdict{size, 0};
        });
        return Outcome([&] { return Apply(&seam); }, messages);
    };
    std::string outcome;
    if (c.runAs == TRunAs::Root) {
        outcome = run();
    } else if (const std::optional<std::string> asUser = test::AsOrdinaryUser(run)) {
        outcome = *asUser;
    } else {
        GTEST_SKIP() << "not run as root, so it cannot run as an ordinary user either";
    }
    EXPECT_EQ(outcome, "1 messages, error: The file \"" + patch +
                           "\" was changed by another program while its new content was being written: that change is "
                           "kept, and the new content was not put in its place. Choose the file again.");
    EXPECT_EQ(ReadFile(patch), c.edited);
    EXPECT_EQ(ReadFile(target), Stock());
    ExpectNoStrayFiles();
}

void Append(const std::string& patch)
{
    std::ofstream(patch, std::ios::binary | std::ios::app) << "00:01\r\n";
}

// A byte changed in place, the size and the time of the last write as they were.
void ChangeAByteQuietly(const std::string& patch)
{
    struct stat before {};
    ::stat(patch.c_str(), &before);
    std::fstream file(patch, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(std::streamoff(kFresh.find("AABB")));
    file.put('C');
    file.close();
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ::utimensat(AT_FDCWD, patch.c_str(), times, 0);
}

const std::string kChangedQuietly = Replaced(kFresh, "AABB", "CABB");

INSTANTIATE_TEST_SUITE_P(
    Edits, EditWhileApplied,
    ::testing::Values(
        TEditCase{"AppendedForTheUser", TRunAs::OrdinaryUser, Append, kFresh + "00:01\r\n"},
        TEditCase{"AppendedForRoot", TRunAs::Root, Append, kFresh + "00:01\r\n"},
        TEditCase{"MadeReadOnly", TRunAs::OrdinaryUser,
                  [](const std::string& p) { ::chmod(p.c_str(), 0444); }, kFresh},
        TEditCase{"ByteChangedQuietly", TRunAs::OrdinaryUser, ChangeAByteQuietly, kChangedQuietly}),
    test::CaseName);

} // namespace
} // namespace korvel
