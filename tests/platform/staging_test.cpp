// The private folders of server copies and engine jobs: made afresh by mkdtemp, this
// user's alone, in the runtime folder or else the cache folder, and removed with only
// what the client put in them.
#include "platform/staging.h"
#include "tests/support/temptree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the span of a test.
class Variable
{
public:
    // The old value is copied into a string before setenv runs, since the pointer getenv returned
    // may not outlive the change.
    Variable(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* was = std::getenv(name))
            m_old = was;
        setenv(name, value.c_str(), 1);
    }
    // A variable that was not set before is unset again rather than left empty, because code can
    // tell those two states apart.
    ~Variable()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Permission bits of the path itself, a link not being followed. The mask drops the file type and
// keeps the set-id and sticky bits, so a comparison with 0700 also rules those out. A failed lstat
// gives 0, which matches no mode expected here.
mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(Staging, EachFolderIsNewAndPrivateInTheRuntimeFolderOrElseTheCache)
{
    TempTree tree;
    const std::string runtime = tree.mkdir("runtime");
    const std::string cache = tree.file("cache"); // made when it is needed
    // Declared after the tree and so destroyed before it: the environment is restored while the
    // folders still exist.
    Variable home("HOME", tree.path());
    Variable cacheHome("XDG_CACHE_HOME", cache);
    struct Case
    {
        const char* what;
        mode_t runtimeMode;
        bool runtimeSet;
        std::string base;
    };
    const Case cases[] = {
        {"a runtime folder of ours", 0700, true, runtime},
        {"a runtime folder others may write into", 0777, true, cache},
        {"no runtime folder", 0700, false, cache},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::permissions(runtime, static_cast<fs::perms>(c.runtimeMode), fs::perm_options::replace);
        // Lives for one round of the loop, so the variable returns to its former value before the
        // next case sets it up.
        std::optional<Variable> set;
        if (c.runtimeSet)
            set.emplace("XDG_RUNTIME_DIR", runtime);
        else
            unsetenv("XDG_RUNTIME_DIR");
        // Starts as a value that is not success, so the 0 expected below must have been written by
        // the calls.
        int error = -1;
        const std::string a = Staging::MakePrivateFolder("copy", error);
        const std::string b = Staging::MakePrivateFolder("copy", error);
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(error, 0);
        EXPECT_NE(a, b);
        EXPECT_EQ(fs::path(a).parent_path(), fs::path(c.base));
        // With a start position of 0, rfind can match only at the beginning, which makes this a
        // test of the prefix; the rest of the name is left open.
        EXPECT_EQ(fs::path(a).filename().string().rfind("SkerrowFTP-copy-", 0), 0u) << a;
        EXPECT_EQ(ModeOf(a), 0700u);
        EXPECT_TRUE(fs::is_empty(a));
        EXPECT_EQ(Staging::RemovePrivateFolder(a), 0);
        EXPECT_EQ(Staging::RemovePrivateFolder(b), 0);
        EXPECT_FALSE(fs::exists(a));
    }
    // The test never made this folder itself, so its mode is the one it was given when the second
    // case first needed it.
    EXPECT_EQ(ModeOf(cache), 0700u);
}

TEST(Staging, RemovalTakesOnlyRegularFilesAndFollowsNothing)
{
    TempTree tree;
    const std::string runtime = tree.mkdir("runtime");
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    Variable set("XDG_RUNTIME_DIR", runtime);
    const std::string outside = tree.write("outside/keep.txt", "keep");
    int error = 0;
    const std::string folder = Staging::MakePrivateFolder("copy", error);
    ASSERT_FALSE(folder.empty());
    const std::string staged = Staging::CreatePrivateFile(folder, "x.txt");
    ASSERT_EQ(staged, folder + "/x.txt");
    EXPECT_EQ(ModeOf(staged), 0600u);
    // Never over something that is there.
    EXPECT_EQ(Staging::CreatePrivateFile(folder, "x.txt"), "");
    // This name would lead out of the folder to its parent, so it is refused with the same empty
    // result as a name already taken.
    EXPECT_EQ(Staging::CreatePrivateFile(folder, ".."), "");
    std::string bytes;
    // Reading an empty file succeeds with no bytes; the return value, not the content, tells it
    // from a failure.
    EXPECT_TRUE(Staging::ReadPrivateFile(staged, bytes, 10));
    EXPECT_EQ(bytes, "");
    fs::create_symlink(outside, folder + "/link");
    EXPECT_FALSE(Staging::ReadPrivateFile(folder + "/link", bytes, 10));
    EXPECT_NE(Staging::RemovePrivateFolder(folder), 0); // the link keeps it
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_TRUE(fs::is_symlink(folder + "/link"));
    EXPECT_EQ(tree.read("outside/keep.txt"), "keep");
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
