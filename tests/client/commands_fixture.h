#pragma once
// The client with its popup menus and commands: the panes on real temporary folders,
// answered message and input boxes, a recorded "open", and label edits typed the way
// a user types them.
#include "client/commands/commands.h"
#include "client/commands/commandtexts.h"
#include "client/commands/localcommands.h"
#include "client/commands/menus.h"
#include "client/commands/remotecommands.h"
#include "platform/desktop.h"
#include "platform/inputbox.h"
#include "tests/client/panes_fixture.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

class CommandsTest : public PanesTest
{
protected:
    void SetUp() override
    {
        PanesTest::SetUp();
        InputBox::setHook([this](const InputBox::Call& c) {
            inputs.push_back(c);
            return typed;
        });
        Desktop::setOpenHook([this](const QString& path) {
            opened << path;
            return true;
        });
        Desktop::setShiftHook([this] { return shift; });
    }
    void TearDown() override
    {
        PanesTest::TearDown();
        InputBox::setHook({});
        Desktop::setOpenHook({});
        Desktop::setShiftHook({});
    }

    Menus& menus() { return main->commands().menus(); }

    // Chooses a menu entry as a popup would offer it: the availability recomputed
    // first, and a disabled entry does not act. False when it was disabled.
    bool choose(QAction* entry)
    {
        menus().zEditLocal_Click();
        menus().zEditRemote_Click();
        if (!entry->isEnabled())
            return false;
        entry->trigger();
        return true;
    }

    // Starts editing through the menu entry, types text and presses Return (or Escape
    // when text is null). False when no editor opened.
    bool typeLabel(QTreeWidget* view, QAction* rename, const QString& text)
    {
        if (!choose(rename))
            return false;
        auto* editor = view->viewport()->findChild<QLineEdit*>();
        if (!editor || !editor->isVisible())
            return false;
        if (text.isNull()) {
            QTest::keyClick(editor, Qt::Key_Escape);
        } else {
            editor->selectAll();
            editor->setText(text);
            QTest::keyClick(editor, Qt::Key_Return);
        }
        // Committing with Return is queued.
        return QTest::qWaitFor([view] {
            auto* e = view->viewport()->findChild<QLineEdit*>();
            return !e || !e->isVisible();
        });
    }

    QString typed;
    std::vector<InputBox::Call> inputs;
    QStringList opened;
    bool shift = false;
};
