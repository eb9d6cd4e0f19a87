// The volumes read from mountinfo lines of many kinds, the errno to run-time error
// numbers, the summary's number and the names a listing may turn into rows.
#include "client/panes/paneitems.h"
#include "platform/localfs.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <cerrno>

using namespace platform;

// ParseMountInfo gets its text as an argument, so the table below stands in for the machine's own
// mounts. A line yields a volume only if its mount point and file system type both qualify: ext4
// on /home or on /mnt itself is left out, and so is proc under /mnt, while tmpfs is dropped at
// /run but kept at /mnt/ram.
TEST(Volumes, MountInfoLinesOfManyKinds)
{
    // Optional fields such as shared:1 or master:2 may be present or absent before the lone dash,
    // so the type has no fixed column. The kernel writes a space in a path as octal \040, which
    // must come back as "USB STICK". The last line has too few fields and must be skipped without
    // losing the others.
    const std::string text =
        "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
        "23 1 0:22 / /sys rw - sysfs sysfs rw\n"
        "25 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "30 25 0:25 / /run rw - tmpfs tmpfs rw\n"
        "40 25 8:17 / /media/ann/USB\\040STICK rw shared:5 - vfat /dev/sdb1 rw\n"
        "41 25 11:0 / /media/ann/DVD ro - iso9660 /dev/sr0 ro\n"
        "42 25 11:1 / /run/media/bob/disc ro - udf /dev/sr1 ro\n"
        "43 25 0:50 / /mnt/share rw - cifs //srv/share rw\n"
        "44 25 0:51 / /mnt/nfs rw master:2 - nfs4 srv:/export rw\n"
        "45 25 0:52 / /mnt/ssh rw - fuse.sshfs me@host: rw\n"
        "46 25 0:53 / /mnt/ram rw - tmpfs tmpfs rw\n"
        "47 25 0:54 / /mnt/proc rw - proc proc rw\n"
        "48 25 8:33 / /home rw - ext4 /dev/sdc1 rw\n"
        "49 25 8:49 / /mnt rw - ext4 /dev/sdd1 rw\n"
        "50 25 8:50 / /mnt/twice rw - ext4 /dev/sde1 rw\n"
        "51 50 11:2 / /mnt/twice rw - iso9660 /dev/sr2 ro\n"
        "garbage line\n";
    struct Expect
    {
        const char* path;
        VolumeKind kind;
    };
    // Rows are in path order, not input order: DVD comes before USB STICK although it is mounted
    // later.
    const Expect expected[] = {
        {"/", VolumeKind::Fixed},
        {"/media/ann/DVD", VolumeKind::Optical},
        {"/media/ann/USB STICK", VolumeKind::Removable},
        {"/mnt/nfs", VolumeKind::Network},
        {"/mnt/ram", VolumeKind::Unknown},
        {"/mnt/share", VolumeKind::Network},
        {"/mnt/ssh", VolumeKind::Network},
        {"/mnt/twice", VolumeKind::Optical}, // the later mount hides the earlier one
        {"/run/media/bob/disc", VolumeKind::Optical},
    };
    const std::vector<Volume> got = ParseMountInfo(text);
    // Stops the test on a mismatch, since the loop indexes both lists by the same i.
    ASSERT_EQ(got.size(), std::size(expected));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].mountPath, expected[i].path) << i;
        EXPECT_EQ(got[i].kind, expected[i].kind) << got[i].mountPath;
    }
    // No mountinfo at all still gives the root.
    const std::vector<Volume> bare = ParseMountInfo("");
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0].mountPath, "/");
}

TEST(Volumes, ErrnoGivesTheRunTimeErrorNumber)
{
    // Pairs of errno and expected number. Several causes share one number, and 0, no error, stays
    // 0.
    const std::pair<int, int> cases[] = {
        {0, 0},       {EACCES, 70},  {EPERM, 70},  {EIO, 57},       {ENOSPC, 61},
        {EMFILE, 67}, {ENFILE, 67},  {ENOENT, 71}, {ENOMEDIUM, 71}, {ENXIO, 71},
        {ENODEV, 71}, {ENOTDIR, 76}, {ESTALE, 76}, {ELOOP, 68},
    };
    for (const auto& [e, n] : cases)
        EXPECT_EQ(DriveErrorNumber(e), n) << e;
}

TEST(PaneItems, KbTextIsBytesOverAThousandExactly)
{
    // The expected strings have a decimal point and no digit grouping. This default is
    // process-wide and is not restored afterwards.
    QLocale::setDefault(QLocale::c());
    // Trailing zeros go, so 2010 gives 2.01, and the last digit survives beyond 32 bits.
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"},
        {999, "0.999"},
        {1000, "1"},
        {1536, "1.536"},
        {2010, "2.01"},
        {1500, "1.5"},
        {5000000000ULL, "5000000"},
        {5000000001ULL, "5000000.001"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(KbText(bytes).toStdString(), text) << bytes;
}

TEST(PaneItems, OnlyPlainNamesAreUsable)
{
    // Only the exact names "." and ".." are refused, so "..." passes; a slash anywhere
    // disqualifies a name.
    const std::pair<const char*, bool> cases[] = {
        {"a.txt", true}, {".hidden", true}, {"...", true},  {" lead", true}, {"", false},
        {".", false},    {"..", false},     {"a/b", false}, {"/", false},    {"../x", false},
    };
    for (const auto& [name, usable] : cases)
        EXPECT_EQ(UsableName(name), usable) << name;
}

TEST(PaneItems, KeysLieWithinWholeFolders)
{
    EXPECT_TRUE(KeyWithin(QStringLiteral("/a/b"), QStringLiteral("/a")));
    EXPECT_TRUE(KeyWithin(QStringLiteral("/a"), QStringLiteral("/a")));
    // The root already ends in a slash, so adding another before comparing would miss this.
    EXPECT_TRUE(KeyWithin(QStringLiteral("/a"), QStringLiteral("/")));
    // A shared prefix is not enough: the match must end at a folder boundary.
    EXPECT_FALSE(KeyWithin(QStringLiteral("/ab"), QStringLiteral("/a")));
    // An empty folder key holds nothing, although every string starts with an empty one.
    EXPECT_FALSE(KeyWithin(QStringLiteral("/a"), QString()));
}
