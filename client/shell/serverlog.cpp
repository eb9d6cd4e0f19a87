/*
 * Shows the server's replies in one text box and converts between the twips its callers use and
 * the pixels of Qt. Place and size are set through an OuterGeometry, which allows for the frame,
 * and read back from the frame's rectangle.
 */
#include "client/shell/serverlog.h"

#include "client/shell/layout.h"
#include "client/shell/onscreen.h"
#include "client/shell/outergeometry.h"
#include "client/shell/texts.h"

#include <QCloseEvent>
#include <QPlainTextEdit>

ServerLog::ServerLog(float twipsPerPixel) : QWidget(nullptr, Qt::Window), m_tpp(twipsPerPixel)
{
    setObjectName(QStringLiteral("ServerLog"));
    UseProgramFont(this);
    setWindowTitle(ServerLogTexts::Caption);
    txt = new QPlainTextEdit(this);
    txt->setObjectName(QStringLiteral("txt"));
    txt->setReadOnly(true);
    // A read-only box still shows where the next reply goes in.
    txt->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    txt->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txt->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QPalette p = txt->palette();
    p.setColor(QPalette::Text, p.color(QPalette::WindowText));
    txt->setPalette(p);
    // Design place and size.
    m_outer = new OuterGeometry(this);
    // Both calls go through m_outer, so it has to exist by now.
    setSize(3885, 1440);
    setPlace(7875, 2190);
}

void ServerLog::insertReply(const QString& text)
{
    QString t = text;
    // Replies keep their CR LF line ends; one line break each in the box.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // textCursor() returns a copy; setTextCursor() makes its new position the caret of the box.
    QTextCursor c = txt->textCursor();
    c.insertText(t);
    txt->setTextCursor(c);
}

void ServerLog::clearLog() { txt->clear(); }

QString ServerLog::text() const { return txt->toPlainText(); }

float ServerLog::left() const { return frameGeometry().x() * m_tpp; }
float ServerLog::top() const { return frameGeometry().y() * m_tpp; }
float ServerLog::width() const { return frameGeometry().width() * m_tpp; }
float ServerLog::height() const { return frameGeometry().height() * m_tpp; }

void ServerLog::setPlace(float left, float top)
{
    m_outer->setPlace(QPoint(ToPixels(left, m_tpp), ToPixels(top, m_tpp)));
}

void ServerLog::setSize(float width, float height)
{
    m_outer->setSize(QSize(ToPixels(width, m_tpp), ToPixels(height, m_tpp)));
}

void ServerLog::keepOnScreen()
{
    KeepOnScreen(this);
    // KeepOnScreen() moves the window itself, and a hidden window's move is not recorded by
    // follow(), so the new place is handed over here.
    m_outer->setPlace(frameGeometry().topLeft());
}

void ServerLog::closeEvent(QCloseEvent* e)
{
    // Set before the signal, so that whatever closedByUser() runs can already read it.
    setProperty("skwUnloaded", true);
    e->accept();
    emit closedByUser();
}

void ServerLog::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The QWidget:: prefix is needed: this class's own width() and height() hide those and return
    // twips.
    txt->setGeometry(0, 0, QWidget::width(), QWidget::height());
}

bool ServerLog::event(QEvent* e)
{
    // Topmost each time it is activated, without moving or sizing it.
    if (e->type() == QEvent::WindowActivate && !(windowFlags() & Qt::WindowStaysOnTopHint)) {
        // Qt hides a window whose flags change, so the area is noted first, put back, and the
        // window shown again. The flag test above keeps the activation that may follow from
        // repeating this.
        const QRect g = geometry();
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        setGeometry(g);
        show();
    }
    return QWidget::event(e);
}
