#pragma once
// The client with its transfer commands against real engine processes: the program
// folder is a temporary one holding a copy of the engine `Transfer`, the Internet
// library and the settings file; the engine runs offscreen and its message boxes are
// answered and recorded through its test seam (SKW_TEST_SEAM, inherited by the
// process). A watchdog cancels a run that does not end, so no test can hang.
#include "client/commands/commands.h"
#include "client/commands/menus.h"
#include "client/transfer/canceltransfer.h"
#include "client/transfer/transfers.h"
#include "client/transfer/transfertexts.h"
#include "common/ini.h"
#include "tests/client/panes_fixture.h"
#include "tests/support/ftpserver.h"

#include <QAction>
#include <QEvent>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

class TransferTest : public PanesTest
{
protected:
    void SetUp() override
    {
        PanesTest::SetUp();
        namespace fs = std::filesystem;
        // A copy, not a link: the engine finds its folder from /proc/self/exe.
        fs::copy_file(std::string(SKW_PROGRAM_DIR) + "/Transfer", tree.file("Transfer"));
        fs::create_symlink(std::string(SKW_PROGRAM_DIR) + "/libskwinet.so",
                           tree.file("libskwinet.so"));
        writeIni("[SkerrowFTP]\r\n");
        seam = tree.mkdir("seam");
        setenv("SKW_TEST_SEAM", seam.c_str(), 1);
        answers({});
        local = tree.mkdir("local");
    }
    void TearDown() override
    {
        unsetenv("SKW_TEST_SEAM");
        PanesTest::TearDown();
        server.reset();
    }

    // The answers the engine gives at its waiting points, in order.
    void answers(const std::vector<std::string>& lines)
    {
        std::ofstream out(seam + "/answers", std::ios::trunc);
        for (const auto& l : lines)
            out << l << "\n";
    }
    // What the engine recorded: one line per box or window state.
    std::vector<std::string> engineRecord() const
    {
        std::vector<std::string> out;
        std::ifstream in(seam + "/record");
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    bool engineRan() const { return std::filesystem::exists(seam + "/record"); }

    void startServer()
    {
        server = std::make_unique<FtpTestServer>(site.path());
        ASSERT_TRUE(server->start()) << server->error();
    }

    // The client on line with the test site, the server list showing serverFolder and
    // the local list showing the local folder; no confirmations, no lower-casing.
    Main& connect(const QString& serverFolder = QStringLiteral("/pub"))
    {
        Main& m = startPanes();
        addSite(m, QStringLiteral("Test"), Q(server->hostPort()), QStringLiteral("user"),
                QStringLiteral("secret"), serverFolder);
        m.cmdConnect->click();
        EXPECT_TRUE(m.panes().connected()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(m.lblServerPath->text(), serverFolder);
        m.zConfirmUD->setChecked(false);
        m.zConfirmOW->setChecked(false);
        m.zToLCase->setChecked(false);
        m.panes().SetPath_Local(Q(local));
        EXPECT_EQ(m.lblLocalPath->text(), Q(local));
        return m;
    }

    // Selects exactly the rows with these names.
    static void select(QTreeWidget* list, const QStringList& names)
    {
        list->clearSelection();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = list->topLevelItem(i);
            if (names.contains(row->text(0)))
                row->setSelected(true);
        }
    }
    // The 1-based position of a row.
    static int position(const QTreeWidget* list, const QString& name)
    {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == name)
                return i + 1;
        return 0;
    }
    // Name -> size in bytes of every row, as the rows' tags hold it.
    static std::map<QString, uint64_t> rows(const QTreeWidget* list)
    {
        std::map<QString, uint64_t> out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out[list->topLevelItem(i)->text(0)] = TagBytes(list->topLevelItem(i));
        return out;
    }

    // Chooses a menu entry as its popup would offer it: availability first.
    bool choose(QAction* entry)
    {
        Menus& menus = main->commands().menus();
        menus.MenuFilesConfig_Local();
        menus.MenuFilesConfig_Remote();
        if (!entry->isEnabled())
            return false;
        entry->trigger();
        return true;
    }

    // Runs a command; a run still going after the limit is cancelled and fails the
    // test instead of hanging it.
    template <class F> void bounded(F&& command, int limitMs = 90000)
    {
        bool timedOut = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            timedOut = true;
            main->transfers().CancelRequest();
        });
        watchdog.start(limitMs);
        command();
        EXPECT_FALSE(timedOut) << "the transfer did not end by itself";
    }

    // Counts how often the main window is disabled.
    class DisableCounter : public QObject
    {
    public:
        explicit DisableCounter(QWidget* w) : m_w(w) { w->installEventFilter(this); }
        ~DisableCounter() override { m_w->removeEventFilter(this); }
        int disables = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::EnabledChange && !m_w->isEnabled())
                ++disables;
            return false;
        }

    private:
        QWidget* m_w;
    };

    TempTree site;
    std::unique_ptr<FtpTestServer> server;
    std::string seam;
    std::string local;
};
