/*
 * Adjusts a site dialog whose controls are already placed: captions are found by their text,
 * lifted off their boxes or pushed right past the text before them, and a box that begins under
 * its caption is cut back on its left side. The log-in frame is worked from left to right, because
 * each position there depends on the one before. Missing controls are skipped, and places that
 * already fit are kept.
 */
#include "client/shell/sitedialoglayout.h"

#include "client/shell/sitedialog.h"
#include "client/shell/texts.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>

namespace {

QLabel* Caption(QWidget* parent, const QString& text)
{
    // Direct children only, so captions inside the log-in frame are found only when the frame
    // itself is passed as parent.
    for (QLabel* l : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (l->text() == text)
            return l;
    return nullptr;
}

int TextEnd(const QLabel* l)
{
    const QFontMetrics fm(l->font());
    return l->x() + fm.horizontalAdvance(l->text());
}

int Gap(const QWidget* w)
{
    return QFontMetrics(w->font()).horizontalAdvance(QLatin1Char(' '));
}

// A caption above its box ends above the box.
void Above(QLabel* caption, const QWidget* box)
{
    if (!caption || !box)
        return;
    caption->adjustSize();
    // With a box at y 40 and a caption 16 high, top is 24: a caption at 30 moves up, one at 20
    // stays.
    const int top = std::max(0, box->y() - caption->height());
    if (caption->y() > top)
        caption->move(caption->x(), top);
}

// A caption on the same row starts after the text before it.
void After(QLabel* right, int end)
{
    if (right && right->x() < end)
        right->move(end, right->y());
}

// A box beside its caption starts after it; its right edge stays.
void BoxAfter(QLineEdit* box, const QLabel* caption)
{
    if (!box || !caption)
        return;
    const int left = TextEnd(caption) + Gap(caption);
    if (box->x() >= left)
        return;
    // QRect::right() is left + width - 1, hence the + 1 below: a box at 50, 100 wide, has right
    // 149 and, moved to 70, becomes 80 wide.
    const int right = box->geometry().right();
    box->setGeometry(left, box->y(), std::max(right - left + 1, 0), box->height());
}

} // namespace

void KeepTextsApart(SiteDialog& d)
{
    QLabel* siteName = Caption(&d, SiteDialogTexts::SiteName);
    QLabel* url = Caption(&d, SiteDialogTexts::URL);
    QLabel* directory = Caption(&d, SiteDialogTexts::StartingDirectory);
    QLabel* optional = Caption(&d, SiteDialogTexts::Optional);
    Above(siteName, d.txtSiteName);
    Above(d.lblAOL, d.txtSiteName);
    Above(url, d.txtURL);
    Above(directory, d.txtDirectory);
    Above(optional, d.txtDirectory);
    if (directory)
        After(optional, TextEnd(directory) + Gap(directory));

    // In the log-in frame: the options, then the captions, then their boxes.
    QGroupBox* frame = d.fraLogIn;
    if (!frame)
        return;
    int optionsEnd = 0;
    for (QRadioButton* o : d.opt)
        if (o)
            optionsEnd = std::max(optionsEnd, o->x() + o->sizeHint().width());
    QLabel* user = Caption(frame, SiteDialogTexts::UserID);
    QLabel* password = Caption(frame, SiteDialogTexts::Password);
    for (QLabel* caption : {user, password})
        if (caption) {
            caption->adjustSize();
            After(caption, optionsEnd + Gap(caption));
        }
    // The captions have their final x only now, and BoxAfter measures from it.
    BoxAfter(d.txtUserID, user);
    BoxAfter(d.txtPassword, password);
}
