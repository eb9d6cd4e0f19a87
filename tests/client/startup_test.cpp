// The start-up sequence: a second instance and a missing Internet library end the
// program with their messages; a good start shows the splash and the main window;
// closing runs Disconnect and writes the settings file.
#include "client/shell/about.h"
#include "client/shell/startup.h"
#include "client/shell/windows.h"
#include "platform/singleinstance.h"
#include "tests/client/clientfixture.h"
#include "tests/support/qt/qttestmain.h"

#include <QTest>
#include <QTimer>
#include <filesystem>

using StartUp = ClientTest;

// A file that is not the library is refused by the loader (its own tests); this
// process has the library loaded already, so only the missing file is tried here.
TEST_F(StartUp, MissingLibraryEndsTheProgramWithTheMessage)
{
    {
        Started s = StartClient();
        EXPECT_EQ(s.main, nullptr);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QStringLiteral("libskwinet.so is not found in your ") +
                                     QString::fromStdString(tree.path()) +
                                     QStringLiteral(" folder.\rReinstall Skerrow FTP."));
        EXPECT_EQ(boxes[0].title, QStringLiteral("Can't Transfer Files"));
        EXPECT_EQ(boxes[0].icon, MsgBox::Exclamation);
    }
    EXPECT_FALSE(tree.exists(SettingsFileName));
}

TEST_F(StartUp, GoodStartThenSecondInstanceThenShutdown)
{
    std::filesystem::copy_file(std::string(SKW_PROGRAM_DIR) + "/libskwinet.so",
                               tree.file("libskwinet.so"));
    tree.write("SkwSetup.Exe", "left over");
    tree.write("Temp.Ini", "[Site List]\nNames= 1\nindex= 0\n[Item 0]\nName=Kept\nURL=h\n");
    Started s = StartClient();
    ASSERT_NE(s.main, nullptr) << boxTexts().join(QStringLiteral(" | ")).toStdString();
    Main& m = *s.main;
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(tree.exists("SkwSetup.Exe"));
    // The interrupted write was finished before the settings were read.
    EXPECT_EQ(m.cmb->itemText(0), QStringLiteral("Kept"));
    EXPECT_TRUE(m.cmdConnect->isEnabled());
    EXPECT_FALSE(m.cmdDisconnect->isEnabled());
    EXPECT_TRUE(m.isVisible());
    EXPECT_EQ(m.windowTitle(), QStringLiteral("Skerrow FTP, Version 1.00"));
    EXPECT_FALSE(m.tmrCombo->isActive());
    EXPECT_EQ(m.StatusPanels[2]->text(), QStringLiteral("Off Line"));

    // The splash: Help > About does nothing while it is open.
    auto* splash = qobject_cast<About*>(FindForm(QStringLiteral("About")));
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->splash());
    EXPECT_TRUE(splash->lblClick->isHidden());
    EXPECT_EQ(splash->tmrClose->interval(), 3000);
    EXPECT_EQ(splash->height(), ToPixels(1620, m.twipsPerPixel()));
    m.zAbout_Click();
    EXPECT_FALSE(m.zAbout->isChecked());
    // Esc does not close it.
    QTest::keyClick(splash, Qt::Key_Escape);
    EXPECT_TRUE(IsFormLoaded(QStringLiteral("About")));
    EXPECT_TRUE(splash->isVisible());
    // It closes by itself (the test shortens the wait).
    splash->tmrClose->start(1);
    EXPECT_EVENTUALLY(!IsFormLoaded(QStringLiteral("About")));

    // After the splash: the modal About with its line, closed by a click only.
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<About*>(FindForm(QStringLiteral("About")));
        ASSERT_NE(about, nullptr);
        EXPECT_FALSE(about->splash());
        EXPECT_TRUE(m.zAbout->isChecked());
        EXPECT_FALSE(about->lblClick->isHidden());
        EXPECT_EQ(about->height(), ToPixels(1770, m.twipsPerPixel()));
        // Esc leaves it open and checked; a click closes it and clears the check.
        QTest::keyClick(about, Qt::Key_Escape);
        EXPECT_TRUE(about->isVisible());
        EXPECT_TRUE(m.zAbout->isChecked());
        QTest::mouseClick(about->lblClick, Qt::LeftButton);
    });
    m.zAbout_Click();
    EXPECT_FALSE(m.zAbout->isChecked());

    // A second client of the same program folder is refused.
    Started second = StartClient();
    EXPECT_EQ(second.main, nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Skerrow FTP is already running"));
    EXPECT_EQ(boxes[0].title, QStringLiteral("Skerrow FTP"));

    // Closing while off line still disconnects and writes the settings file.
    m.close();
    EXPECT_TRUE(m.shutDownDone());
    EXPECT_EQ(read("Item 0", "Name"), "Kept");
    EXPECT_EQ(read("Site List", "Names"), "1");
    EXPECT_FALSE(tree.exists("Temp.Ini"));
}
