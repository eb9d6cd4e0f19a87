/*
 * Builds the whole copy window in its constructor, from measures in twips scaled by the main
 * window's ratio. The labels and the bar are children of the window, and whoever runs a copy fills
 * them through the public pointers. The last steps fix the size, centre the window and tie it to
 * the main one.
 */
#include "client/clipboard/ftpcopy.h"

#include "client/clipboard/pastetexts.h"
#include "client/shell/layout.h"
#include "client/shell/mainwindow.h"

#include <QLabel>
#include <QProgressBar>
#include <QWindow>

namespace {

// Twips, like all measures below: at 15 twips per pixel the window is 336 by 144 pixels.
constexpr float DesignWidth = 5040;
constexpr float DesignHeight = 2160;

} // namespace

FTPCopy::FTPCopy(Main& main)
    // No parent, so that the window stays live when the main window is disabled
    // during a drop; kept above the main window all the same.
    : QWidget(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                           Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("FTPCopy"));
    setWindowTitle(PasteTexts::CopyCaption);
    // Closing only hides the window, so the label pointers stay valid for the next copy.
    setAttribute(Qt::WA_DeleteOnClose, false);
    UseProgramFont(this);
    const float tpp = main.twipsPerPixel();
    auto place = [tpp](QWidget* w, float x, float y, float width, float height) {
        w->setGeometry(ToPixels(TwipsRect{x, y, width, height}, tpp));
    };
    QPalette blue = palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 0xFF));
    // Captions end at 840 and values start at 900, with rows 270 apart. Only the value label is
    // returned, as the caption never changes.
    auto pair = [&](const QString& caption, const char* name, float y) {
        auto* c = new QLabel(caption, this);
        place(c, 120, y, 720, 240);
        c->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* v = new QLabel(this);
        v->setObjectName(QLatin1String(name));
        v->setPalette(blue);
        place(v, 900, y, 4000, 240);
        return v;
    };
    lblSrcPath = pair(PasteTexts::From, "lblSrcPath", 120);
    lblDestPath = pair(PasteTexts::To, "lblDestPath", 390);
    lblFName = pair(PasteTexts::File, "lblFName", 660);
    lblTaggedBytes = pair(PasteTexts::Size, "lblTaggedBytes", 930);
    progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("progress"));
    progress->setTextVisible(false);
    place(progress, 120, 1260, 4800, 255);
    progress->setMinimum(0);
    progress->setValue(0);
    auto* wait = new QLabel(PasteTexts::PleaseWait, this);
    wait->setObjectName(QStringLiteral("lblWait"));
    QFont f = wait->font();
    f.setPointSize(12);
    f.setBold(true);
    wait->setFont(f);
    QPalette yellow = palette();
    yellow.setColor(QPalette::WindowText, QColor(0xFF, 0xFF, 0x00));
    yellow.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    wait->setPalette(yellow);
    // A label does not paint its background by itself; without this the grey would not show.
    wait->setAutoFillBackground(true);
    wait->setAlignment(Qt::AlignCenter);
    place(wait, 1320, 1620, 2400, 360);

    const int w = ToPixels(DesignWidth, tpp);
    const int h = ToPixels(DesignHeight, tpp);
    setFixedSize(w, h);
    const QRect m = main.frameGeometry();
    move(m.x() + (m.width() - w) / 2, m.y() + (m.height() - h) / 2);
    // Forces the native window to exist; before that windowHandle() would return null and the
    // transient parent would not be set.
    winId();
    if (QWindow* mine = windowHandle(); mine && main.windowHandle())
        mine->setTransientParent(main.windowHandle());
}
