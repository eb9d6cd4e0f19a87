#pragma once
// A client in a temporary program folder: the settings file is real, message boxes
// are answered and recorded, the Internet library is the one the build made.
#include "client/shell/mainwindow.h"
#include "client/shell/texts.h"
#include "common/settings.h"
#include "inet/loader.h"
#include "platform/msgbox.h"
#include "platform/netwait.h"
#include "tests/support/temptree.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// Hands each visible dialog of type D to answer, as long as the returned timer lives: it
// looks every 20 ms, and a modal dialog's own event loop serves it, so the test acts in the
// dialog as the user would.
template <class D, class F> std::unique_ptr<QTimer> AnswerEach(F answer)
{
    auto poll = std::make_unique<QTimer>();
    poll->setInterval(20);
    QObject::connect(poll.get(), &QTimer::timeout, [answer = std::move(answer)]() mutable {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<D*>(w); d && d->isVisible())
                answer(d);
    });
    poll->start();
    return poll;
}

inline bool LoadTestInternetLibrary()
{
    static const bool loaded = [] {
        std::string why;
        return LoadInternetLibrary(std::string(SKW_PROGRAM_DIR) + "/libskwinet.so", why);
    }();
    return loaded;
}

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadTestInternetLibrary());
        // As the program does: library calls run aside while the windows are served.
        NetWait::install();
        SetProgramFolder(tree.path());
        MsgBox::setHook([this](const MsgBox::Call& c) {
            boxes.push_back(c);
            return answer ? answer(c) : MsgBox::AnsOK;
        });
    }
    void TearDown() override
    {
        main.reset();
        MsgBox::setHook({});
        SetProgramFolder("");
        SetCallRunner(nullptr);
    }

    // The start-up steps that read the settings file.
    Main& start()
    {
        main.reset();
        RecoverSettingsFile();
        main = std::make_unique<Main>();
        main->cmdConnect->setEnabled(false);
        main->cmdDisconnect->setEnabled(false);
        main->LoadSettings();
        return *main;
    }

    std::string ini() const { return tree.read(SettingsFileName); }
    void writeIni(const std::string& content) { tree.write(SettingsFileName, content); }

    std::string read(const std::string& section, const std::string& key)
    {
        std::string v;
        ReadSetting(section, key, v, "Error");
        return v;
    }

    // Puts a site into the list as the Add dialog would.
    static void addSite(Main& m, const QString& name, const QString& url, const QString& user,
                        const QString& password, const QString& path)
    {
        if (m.placeholderShown())
            m.cmb->clear();
        const int n = m.cmb->count();
        m.sites.at(Name, n) = name;
        m.sites.at(URL, n) = url;
        m.sites.at(UserID, n) = user;
        m.sites.at(Password, n) = password;
        m.sites.at(RemotePath, n) = path;
        m.cmb->addItem(name);
        m.cmb->setCurrentIndex(n);
        m.cmdConnect->setEnabled(true);
    }

    QStringList boxTexts() const
    {
        QStringList t;
        for (const auto& b : boxes)
            t << b.text;
        return t;
    }

    TempTree tree;
    std::unique_ptr<Main> main;
    std::vector<MsgBox::Call> boxes;
    std::function<MsgBox::Answer(const MsgBox::Call&)> answer;
};
