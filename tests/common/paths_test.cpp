#include "common/paths.h"

#include <gtest/gtest.h>

TEST(JoinPath, AddsOneSeparatorOnly)
{
    struct Case
    {
        const char* folder;
        const char* name;
        const char* local;
        const char* remote;
    };
    // A separator is added only where the folder does not end in one. An empty name still gets it,
    // so "/media/usb" and "" give "/media/usb/", and blanks around a name are kept.
    const Case cases[] = {
        {"/", "a.txt", "/a.txt", "/a.txt"},
        {"/home/user", "a.txt", "/home/user/a.txt", "/home/user/a.txt"},
        {"/home/user/", "a.txt", "/home/user/a.txt", "/home/user/a.txt"},
        {"/pub", "docs", "/pub/docs", "/pub/docs"},
        // An empty folder gives a leading separator.
        {"", "a.txt", "/a.txt", "/a.txt"},
        {"/media/usb", "", "/media/usb/", "/media/usb/"},
        {"/data", " spaced name ", "/data/ spaced name ", "/data/ spaced name "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JoinPath_Local(c.folder, c.name), c.local) << c.folder << " + " << c.name;
        EXPECT_EQ(JoinPath_Remote(c.folder, c.name), c.remote) << c.folder << " + " << c.name;
    }
}

TEST(SplitPath, RemoteAtTheLastSlash)
{
    struct Case
    {
        const char* path;
        // Held by the arguments before the call, to tell a value that was written from one that
        // was left alone.
        const char* parentBefore;
        const char* nameBefore;
        const char* parent;
        const char* name;
    };
    // The text before the last slash is the parent and the text after it the name. For "/a.txt"
    // nothing stands before the slash, so the parent becomes "/"; for "/pub/" the name is
    // overwritten with an empty one.
    const Case cases[] = {
        {"/pub/docs/a.txt", "", "", "/pub/docs", "a.txt"},
        {"/a.txt", "x", "y", "/", "a.txt"},
        {"/pub/", "", "", "/pub", ""},
        {"/", "old", "old", "/", ""},
        // No slash: both keep what they held, an empty parent becomes the root.
        {"a.txt", "", "keep", "/", "keep"},
        {"a.txt", "/old", "keep", "/old", "keep"},
        {"", "", "", "/", ""},
        {"/pub/my file.txt ", "", "", "/pub", "my file.txt "},
    };
    for (const Case& c : cases) {
        std::string parent = c.parentBefore;
        std::string name = c.nameBefore;
        SplitPath_Remote(c.path, parent, name);
        EXPECT_EQ(parent, c.parent) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }
}

TEST(SplitPath, LocalKeepsTheVolumeRoot)
{
    struct Case
    {
        const char* path;
        const char* parentBefore;
        const char* nameBefore;
        const char* parent;
        const char* name;
    };
    // Only the last separator is cut, so the double slash of a share stays in the parent. "a.txt"
    // with an empty parent leaves it empty here, where the remote split makes it "/".
    const Case cases[] = {
        {"/home/user/a.txt", "", "", "/home/user", "a.txt"},
        // The root of the file system keeps its separator.
        {"/a.txt", "", "", "/", "a.txt"},
        {"/", "", "", "/", ""},
        {"/home/", "", "", "/home", ""},
        // A network share mounted by its double-slash name.
        {"//server/share/a.txt", "", "", "//server/share", "a.txt"},
        {"/mnt/share/a.txt", "", "", "/mnt/share", "a.txt"},
        // No separator: both keep what they held, and an empty parent stays empty.
        {"a.txt", "", "", "", ""},
        {"a.txt", "/old", "keep", "/old", "keep"},
        {"", "", "", "", ""},
        {"sub/a.txt", "", "", "sub", "a.txt"},
    };
    for (const Case& c : cases) {
        std::string parent = c.parentBefore;
        std::string name = c.nameBefore;
        SplitPath_Local(c.path, parent, name);
        EXPECT_EQ(parent, c.parent) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }
}

TEST(RemoveFirstBlank, RemovesOneBlankAndChangesTheArgument)
{
    struct Case
    {
        const char* text;
        const char* result;
    };
    // Only the first blank goes, wherever it stands: "ftp. example .org" keeps its second one. A
    // tab is not a blank.
    const Case cases[] = {
        {"ftp.example.org", "ftp.example.org"},
        {" ftp.example.org", "ftp.example.org"},
        {"ftp. example .org", "ftp.example .org"},
        {"  two", " two"},
        {"end ", "end"},
        {" ", ""},
        {"", ""},
        {"tab\there", "tab\there"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(RemoveFirstBlank(text), c.result) << '"' << c.text << '"';
        EXPECT_EQ(text, c.result) << '"' << c.text << '"';
    }

    // Calling it again on its own result, as the site dialogs do, leaves no blank.
    std::string text = " a b c ";
    // The loop ends only because the argument itself is changed: " a b c " holds four blanks and
    // takes four calls.
    while (text.find(' ') != std::string::npos)
        RemoveFirstBlank(text);
    EXPECT_EQ(text, "abc");
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// A partial name always fits beside its target, and is the same for the same target.
TEST(DownloadPartName, FitsTheLocalNameLimitAndIsTheSameForTheSameTarget)
{
    EXPECT_EQ(DownloadPartName("a.bin"), "a.bin.part");
    const std::string fits(250, 'f');
    EXPECT_EQ(DownloadPartName(fits), fits + ".part");
    for (const size_t length : {251, 254, 255}) {
        const std::string name(length, 'n');
        const std::string part = DownloadPartName(name);
        EXPECT_LE(part.size(), LocalNameMax) << length;
        EXPECT_EQ(part.substr(part.size() - 5), ".part") << length;
        EXPECT_EQ(part.compare(0, 200, name, 0, 200), 0) << length;
        EXPECT_EQ(DownloadPartName(name), part) << length;
    }
    // Names that differ only after the part that is kept get parts of their own.
    std::string a(255, 'x'), b(255, 'x');
    b[254] = 'y';
    EXPECT_NE(DownloadPartName(a), DownloadPartName(b));
    // Cut before a character, never inside one ("é" is two bytes in UTF-8).
    std::string accents;
    while (accents.size() < 254)
        accents += "\xc3\xa9";
    const std::string part = DownloadPartName(accents);
    const std::string kept = part.substr(0, part.find('~'));
    EXPECT_EQ(kept.size() % 2, 0u);
    EXPECT_LE(part.size(), LocalNameMax);
}
