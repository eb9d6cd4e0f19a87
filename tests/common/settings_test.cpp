/*
 * Checks how settings are found, read, written and recovered in the program folder. That folder is
 * state of the whole process: the fixture sets it to a temporary tree before each test and clears
 * it afterwards, which brings back the folder of the executable. Reads and writes go to
 * SkerrowFTP.Ini, matched without regard to letter case, and RecoverSettingsFile deals with a
 * Temp.Ini left by an update that did not finish.
 */
#include "common/settings.h"

#include "tests/support/temptree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { SetProgramFolder(tree.path()); }
    void TearDown() override { SetProgramFolder(""); }

    TempTree tree;
};

TEST(ProgramFolder, IsTheExecutablesFolderUnlessSet)
{
    namespace fs = std::filesystem;
    // Resolved to its real path, so that a symbolic link in the build folder does not make the
    // comparison fail.
    const fs::path own = fs::canonical(SKW_BINARY_DIR "/tests/common");
    EXPECT_EQ(fs::path(ProgramFolder()), own);
    SetProgramFolder("/somewhere/else");
    EXPECT_EQ(ProgramFolder(), "/somewhere/else");
    EXPECT_EQ(SettingsFilePath(), "/somewhere/else/SkerrowFTP.Ini");
    SetProgramFolder("");
    EXPECT_EQ(fs::path(ProgramFolder()), own);
}

TEST_F(SettingsTest, ProgramFileIgnoresLetterCase)
{
    EXPECT_EQ(ProgramFile("SkerrowFTP.Ini"), tree.file("SkerrowFTP.Ini")); // nothing there yet
    tree.write("SkerrowFTP.Ini", "");
    tree.write("Drag1Pg.Ico", "");
    tree.write("temp.ini", "");
    EXPECT_EQ(ProgramFile("SkerrowFTP.INI"), tree.file("SkerrowFTP.Ini"));
    EXPECT_EQ(ProgramFile("DRAG1PG.ICO"), tree.file("Drag1Pg.Ico"));
    EXPECT_EQ(ProgramFile("Temp.Ini"), tree.file("temp.ini"));
    EXPECT_EQ(ProgramFile("NoDrop.Ico"), tree.file("NoDrop.Ico"));
    // An exact match wins over other spellings; between two others the choice is stable.
    tree.write("SKERROWFTP.INI", "");
    EXPECT_EQ(ProgramFile("SkerrowFTP.Ini"), tree.file("SkerrowFTP.Ini"));
    // Neither spelling is exact here; the upper-case file is the one chosen, and it comes first in
    // byte order.
    EXPECT_EQ(ProgramFile("skerrowftp.ini"), tree.file("SKERROWFTP.INI"));
    EXPECT_EQ(ProgramFile("skerrowftp.ini"), ProgramFile("SkerrowFtp.ini"));
}

TEST_F(SettingsTest, ReadSettingTreatsEmptyAndErrorAsAbsent)
{
    tree.write("skerrowftp.ini", // found whatever its letter case
               "[Site List]\r\n"
               "Names=0\r\n"
               "index=Error\r\n"
               "Empty=\r\n"
               "Blank=   \r\n"
               "Quoted=\"\"\r\n"
               "Lower=error\r\n"
               "Padded= Error \r\n"
               "Long=" +
                   std::string(1200, 'L') + "\r\n");
    struct Case
    {
        const char* key;
        const char* defaultValue;
        std::string expected;
    };
    // A stored "Error" counts as no value, so "index" gives the default, 7 in one row. Empty,
    // blank and quoted empty values do the same. The 1200 characters of "Long" are cut to 999.
    const Case cases[] = {
        {"Names", "Error", "0"},
        {"Absent", "Error", "Error"},
        {"Absent", "9120", "9120"},
        {"index", "Error", "Error"},
        {"index", "7", "7"},
        {"Empty", "dflt", "dflt"},
        {"Blank", "dflt", "dflt"},
        {"Quoted", "dflt", "dflt"},
        {"Lower", "dflt", "error"}, // only the exact text "Error"
        {"Padded", "dflt", "dflt"}, // blanks are gone before the comparison
        {"Long", "", std::string(999, 'L')},
    };
    for (const Case& c : cases) {
        std::string value = "stale";
        // The section is spelled "Site List" in the file, so its name is matched in either case as
        // well.
        ReadSetting("site list", c.key, value, c.defaultValue);
        EXPECT_EQ(value, c.expected) << c.key;
    }
}

TEST_F(SettingsTest, WriteSettingCreatesAndUpdatesTheProgramFile)
{
    WriteSetting("Site List", "Names", " 0");
    WriteSetting("SkerrowFTP", "LocalPath", "/home/user");
    // The second write replaces the value where it stands, so the section keeps its place ahead of
    // the other one.
    WriteSetting("Site List", "Names", " 1");
    EXPECT_EQ(tree.read("SkerrowFTP.Ini"),
              "[Site List]\nNames= 1\n[SkerrowFTP]\nLocalPath=/home/user\n");
    std::string value;
    ReadSetting("Site List", "Names", value, "Error");
    // The blank written before the digit is in the file but is dropped on reading.
    EXPECT_EQ(value, "1");
    // A failed write goes unreported and leaves the file as it was.
    WriteSetting("SkerrowFTP", "LocalPath", "/home/user\n[Evil]");
    ReadSetting("SkerrowFTP", "LocalPath", value, "Error");
    EXPECT_EQ(value, "/home/user");
}

TEST_F(SettingsTest, RecoverKeepsTheSettingsFileAndDropsTheLeftOver)
{
    tree.write("SkerrowFTP.Ini", "[SkerrowFTP]\nLeft= 1\n");
    // The settings file is complete and wins, although the left-over holds a later value; that one
    // breaks off in the middle of a heading.
    tree.write("Temp.Ini", "[SkerrowFTP]\nLeft= 2\n[Half"); // stopped before its rename
    RecoverSettingsFile();
    EXPECT_FALSE(tree.exists("Temp.Ini"));
    EXPECT_EQ(tree.read("SkerrowFTP.Ini"), "[SkerrowFTP]\nLeft= 1\n");
}

TEST_F(SettingsTest, RecoverPutsTheLeftOverInPlaceWhenTheFileIsGone)
{
    // With no settings file the left-over is the only copy, so it is renamed and not deleted.
    tree.write("Temp.Ini", "[SkerrowFTP]\nLeft= 2\n");
    RecoverSettingsFile();
    EXPECT_FALSE(tree.exists("Temp.Ini"));
    EXPECT_EQ(tree.read("SkerrowFTP.Ini"), "[SkerrowFTP]\nLeft= 2\n");
    std::string value;
    ReadSetting("SkerrowFTP", "Left", value, "Error");
    EXPECT_EQ(value, "2");
}

TEST_F(SettingsTest, RecoverWithNothingToDo)
{
    RecoverSettingsFile();
    // Recovery must not create an empty settings file where there was none.
    EXPECT_TRUE(std::filesystem::is_empty(tree.path()));
    tree.write("SkerrowFTP.Ini", "[S]\nA=1\n");
    RecoverSettingsFile();
    EXPECT_EQ(tree.read("SkerrowFTP.Ini"), "[S]\nA=1\n");
    // A folder in the way of the settings file is not a file: the left-over is moved only
    // where nothing is, and nothing is lost.
    tree.mkdir("Other/SkerrowFTP.Ini");
    tree.write("Other/Temp.Ini", "[S]\nA=2\n");
    // Moves the program folder for the rest of this test; TearDown clears it again.
    SetProgramFolder(tree.file("Other"));
    RecoverSettingsFile();
    EXPECT_EQ(tree.read("Other/Temp.Ini"), "[S]\nA=2\n");
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
