/*
 * Builds a small borderless window and takes its mode from the check mark of `zAbout`: unchecked
 * gives the splash, checked the window of the menu command. The mark is read during construction,
 * so it has to be set before that. Presses on the window or its children and the splash timer all
 * end in close(), and closeEvent clears the mark again.
 */
#include "client/shell/about.h"

#include "client/shell/mainwindow.h"
#include "client/shell/layout.h"
#include "client/shell/texts.h"
#include "common/settings.h"

#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QTimer>

#include <cmath>

About::About(Main& main)
    : QDialog(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint),
      m_main(main)
{
    setObjectName(QStringLiteral("About"));
    UseProgramFont(this);
    setWindowTitle(AboutTexts::Caption);
    // Closing also deletes the object, so it must be created with new and not be used after it has
    // closed.
    setAttribute(Qt::WA_DeleteOnClose);
    const float tpp = main.twipsPerPixel();
    auto px = [tpp](float twips) { return ToPixels(twips, tpp); };

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("fraAbout"));
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setGeometry(px(60), px(60), px(4065), px(1440));

    auto* name = new QLabel(AboutTexts::ProgramName, frame);
    name->setObjectName(QStringLiteral("lblName"));
    QFont f = name->font();
    f.setBold(true);
    f.setPointSizeF(13.5);
    name->setFont(f);
    name->move(px(180), px(180));
    name->adjustSize();

    lblVersion = new QLabel(frame);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setText(AboutTexts::VersionPrefix + QLatin1String(AppVersion));
    lblVersion->move(px(180), px(720));
    lblVersion->adjustSize();

    picAbout = new QLabel(frame);
    picAbout->setObjectName(QStringLiteral("picAbout"));
    picAbout->setGeometry(px(2700), px(120), px(1245), px(1200));
    picAbout->setAlignment(Qt::AlignCenter);
    const QString bmp = QString::fromStdString(ProgramFile("SkerrowFTP.Bmp"));
    QPixmap pm;
    // A missing or unreadable picture just leaves the label empty; the window still opens.
    if (QFile::exists(bmp) && pm.load(bmp))
        picAbout->setPixmap(pm.scaled(picAbout->size(), Qt::KeepAspectRatio,
                                      Qt::SmoothTransformation));

    lblClick = new QLabel(AboutTexts::Click, this);
    lblClick->setObjectName(QStringLiteral("lblClick"));
    lblClick->setAlignment(Qt::AlignCenter);
    lblClick->setGeometry(0, px(1530), px(4185), px(210));

    // A press on a child goes to that child first, so eventFilter has to watch each of them for a
    // click anywhere to close the window.
    for (QWidget* w : std::initializer_list<QWidget*>{frame, name, lblVersion, picAbout, lblClick})
        w->installEventFilter(this);

    tmrClose = new QTimer(this);
    tmrClose->setObjectName(QStringLiteral("tmrClose"));
    tmrClose->setInterval(3000);
    // Stopped on the first tick, so it acts once. If `zAbout` was checked in the meantime, the
    // window stays until a click.
    connect(tmrClose, &QTimer::timeout, this, [this] {
        tmrClose->stop();
        if (!m_main.zAbout->isChecked())
            close();
    });

    // Centred over the main window at the design size 4185 x 1785.
    const float width = 4185, designHeight = 1785;
    // The integer division drops a half: a main window 9000 twips wide gives 4815 / 2 = 2407. A
    // main window smaller than this one gives a negative offset, which still centres it.
    const long d = std::lround(std::nearbyint(main.windowWidth() - width)) / 2;
    const long e = std::lround(std::nearbyint(main.windowHeight() - designHeight)) / 2;
    move(px(main.windowLeft() + d), px(main.windowTop() + e));

    m_splash = !main.zAbout->isChecked();
    if (m_splash) {
        lblClick->hide();
        // Without the click line the splash can be 150 twips shorter; the frame ends at 1500.
        setFixedSize(px(width), px(1620));
        tmrClose->start();
    } else {
        lblClick->show();
        setFixedSize(px(width), px(1770));
    }
}

void About::mousePressEvent(QMouseEvent* e)
{
    QDialog::mousePressEvent(e);
    close();
}

bool About::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::MouseButtonPress) {
        close();
        // The press is used up here, so it does not travel on to mousePressEvent and close a
        // second time.
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

void About::reject()
{
    // Esc is no way out: the window closes on a click, the splash also by its timer.
}

void About::closeEvent(QCloseEvent* e)
{
    setProperty("skwUnloaded", true);
    m_main.zAbout->setChecked(false);
    // Not the dialog's own close, which would go through reject.
    e->accept();
}
