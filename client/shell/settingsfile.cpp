// LoadSettings and SaveSettings: everything the client keeps between runs.
#include "client/shell/mainwindow.h"
#include "client/shell/outergeometry.h"
#include "client/shell/serverlog.h"
#include "client/shell/texts.h"
#include "common/fileinfo.h"
#include "common/numform.h"
#include "common/protect.h"
#include "common/settings.h"
#include "inet/siteprotocol.h"
#include "inet/sitesecurity.h"
#include "platform/msgbox.h"
#include "platform/nametext.h"

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>

#include <cmath>

namespace {

const std::string MainSection = "SkerrowFTP";
const std::string LogSection = "ServerLog";
const std::string SiteSection = "Site List";

// Callers that must tell a missing entry from a stored one pass "Error" as the default and compare
// with it, so a stored "Error" counts as missing too.
std::string read(const std::string& section, const std::string& key, const std::string& def)
{
    std::string value;
    ReadSetting(section, key, value, def);
    return value;
}

float readNumber(const std::string& section, const std::string& key, const std::string& def)
{
    return static_cast<float>(NumberValue(read(section, key, def)));
}

// Used for defaults worked out at run time and for the numbers SaveSettings writes, so both take
// the same form and pass through readNumber() alike.
std::string defaultText(float value)
{
    return NumberText(static_cast<double>(value));
}

// On is written as -1 and off as 0; LoadSettings compares with 0, so a stored 1 is on as well.
std::string switchText(bool on)
{
    return NumberText(on ? -1 : 0);
}

std::string itemSection(int i)
{
    return "Item" + NumberText(i);
}

// Without a primary screen 1024 x 768 pixels are assumed, which at 15 twips per pixel is 15360 x
// 11520 twips.
QSizeF screenTwips(float tpp)
{
    const QScreen* s = QGuiApplication::primaryScreen();
    const QRect g = s ? s->geometry() : QRect(0, 0, 1024, 768);
    return QSizeF(g.width() * tpp, g.height() * tpp);
}

// Half of (a - b), a - b rounded to a whole twip first, the half truncated.
float centred(float a, float b)
{
    // A screen of 15360 twips and a window of 9120 leave 6240, so 3120 on each side; 6241 gives
    // 3120 too. A window wider than the screen gives a negative place.
    return static_cast<float>(static_cast<long>(std::nearbyint(a - b)) / 2);
}

// One list column's width setting: its key, its default in twips, which of the two lists it
// belongs to and its section in that list's header. Loading and saving both run through the one
// table, so a key cannot differ between them.
struct Column
{
    const char* key;
    const char* def;
    bool remote;
    int index;
};
const Column Columns[] = {
    {"Local Name ColWidth", "2100", false, 0}, {"Local Size ColWidth", "870", false, 1},
    {"Local Date ColWidth", "1890", false, 2}, {"Remote Name ColWidth", "2130", true, 0},
    {"Remote Size ColWidth", "900", true, 1},  {"Remote Date ColWidth", "1815", true, 2},
};

} // namespace

void Main::LoadSettings()
{
    const float tpp = twipsPerPixel();
    const QSizeF screen = screenTwips(tpp);

    // 1-2. Window place and size; the defaults centre the design size.
    const float left =
        readNumber(MainSection, "Left", defaultText(centred(screen.width(), windowWidth())));
    const float top =
        readNumber(MainSection, "Top", defaultText(centred(screen.height(), windowHeight())));
    const float width = readNumber(MainSection, "Width", "9120");
    const float height = readNumber(MainSection, "Height", "6840");
    const float vertical = readNumber(MainSection, "Vertical Sep", "0.43");
    const float horizontal = readNumber(MainSection, "Horizontal Sep", ".47");
    setWindowLeft(left);
    setWindowTop(top);
    setWindowWidth(width);
    setWindowHeight(height);
    keepOnScreen();
    m_startMaximised = std::nearbyint(readNumber(MainSection, "Maximized", "0")) != 0;
    layout.picVertical.left = vertical * windowWidth();
    layout.picHorizontal.top = horizontal * windowHeight();
    resizeRule();

    // 3. Column widths.
    for (const Column& c : Columns) {
        QTreeWidget* list = c.remote ? ListView2 : ListView1;
        const float w = readNumber(MainSection, c.key, c.def);
        list->header()->resizeSection(c.index, std::max(0, ToPixels(w, tpp)));
    }

    // 4. The local folder last shown, or the current folder.
    const std::string current = QDir::currentPath().toStdString();
    std::string localPath = read(MainSection, "LocalPath", current);
    if (!localPath.empty())
        localPath = NameBytes(NameText(localPath).left(1).toUpper()) +
                    NameBytes(NameText(localPath).mid(1));
    if (!FolderExists(localPath))
        localPath = current;
    lblLocalPath->setText(NameText(localPath));

    // 5. The four switches.
    zToLCase->setChecked(std::nearbyint(readNumber(MainSection, "Lower Case", "-1")) != 0);
    zConfirmUD->setChecked(readNumber(MainSection, "Confirm UDLoad", "-1") != 0);
    zConfirmDelete->setChecked(readNumber(MainSection, "Confirm Delete", "-1") != 0);
    zConfirmOW->setChecked(readNumber(MainSection, "Confirm Overwrite", "-1") != 0);

    // 6. The log window: size first, so the default place is the screen's bottom right.
    ServerLog& log = serverLog();
    log.setSize(readNumber(LogSection, "Width", "4560"), readNumber(LogSection, "Height", "3420"));
    const float logLeft = readNumber(LogSection, "Left", defaultText(screen.width() - log.width()));
    const float logTop = readNumber(LogSection, "Top", defaultText(screen.height() - log.height()));
    log.setPlace(logLeft, logTop);
    log.keepOnScreen();
    const bool visible = std::nearbyint(readNumber(LogSection, "Visible", "-1")) != 0;
    // Shown beside the main window at start without taking the keyboard from it.
    log.setAttribute(Qt::WA_ShowWithoutActivating, true);
    log.setVisible(visible);
    log.setAttribute(Qt::WA_ShowWithoutActivating, false);
    zServerLog->setChecked(visible);

    // 7. No sites: the placeholder.
    const std::string names = read(SiteSection, "Names", "0");
    if (names == "0") {
        cmdConnect->setEnabled(false);
        cmb->clear();
        cmb->addItem(SiteListTexts::Placeholder);
        cmb->setCurrentIndex(0);
        return;
    }

    // 8. The sites. A section without "Name" is skipped, so that every row stays the
    // row of the entry shown at its place; the table holds 50 sites at most.
    cmdConnect->setEnabled(true);
    cmb->clear();
    sites.clear();
    const double count = std::min<double>(NumberValue(names), SiteTable::Sites * 1000.0);
    int row = 0;
    for (int i = 0; i < count && row < SiteTable::Sites; ++i) {
        const std::string section = itemSection(i);
        const std::string name = read(section, "Name", "Error");
        if (name == "Error")
            continue;
        cmb->addItem(QString::fromStdString(name));
        sites.at(Name, row) = QString::fromStdString(name);
        const std::pair<SiteField, const char*> fields[] = {
            {URL, "URL"}, {UserID, "UserID"}, {Password, "Password"}, {RemotePath, "RemotePath"}};
        for (const auto& [field, key] : fields) {
            const std::string value = read(section, key, "Error");
            if (value == "Error")
                continue;
            if (field == Password) {
                std::string plain;
                if (PasswordFromStored(value, plain) == StoredPassword::Refused) {
                    sites.unreadablePassword(row) = value;
                    tellKeyProblem();
                }
                sites.at(Password, row) = QString::fromStdString(plain);
            } else {
                sites.at(field, row) = QString::fromStdString(value);
            }
        }
        sites.security(row) = SecurityValue(read(section, SecurityKey, SecurityIfOffered));
        sites.protocol(row) = ProtocolValue(read(section, ProtocolKey, ProtocolFtp));
        ++row;
    }
    // The box selects its first entry by itself; the file decides.
    cmb->setCurrentIndex(-1);

    // 9. The entry selected last time.
    const std::string index = read(SiteSection, "index", "Error");
    if (index == "Error")
        return;
    int k = static_cast<int>(std::nearbyint(NumberValue(index)));
    if (k == -1)
        k = 0;
    if (k >= 0 && k < cmb->count())
        cmb->setCurrentIndex(k);
}

void Main::tellKeyProblem()
{
    const std::string problem = KeyFileProblem();
    if (problem.empty() || m_keyProblemTold)
        return;
    // Set before the box opens, because the box runs an event loop of its own. An empty problem
    // returns earlier and does not use up the one message.
    m_keyProblemTold = true;
    MsgBox::exclaim(QString::fromStdString(problem), MainTexts::Title);
}

void Main::SaveSettings()
{
    const float tpp = twipsPerPixel();
    const int siteCount = placeholderShown() && cmb->count() == 1 ? 0 : cmb->count();

    WriteSetting(SiteSection, "Names", NumberText(siteCount));
    WriteSetting(MainSection, "LocalPath", NameBytes(lblLocalPath->text()));
    WriteSetting(SiteSection, "index", NumberText(cmb->currentIndex()));

    // A maximised window keeps the place and size it comes back to when it is no longer
    // maximised, and comes back maximised.
    float left = windowLeft(), top = windowTop();
    float width = windowWidth(), height = windowHeight();
    const bool maximised = isMaximized();
    if (maximised) {
        const QRect outer = m_outer->outer();
        if (outer.isValid()) {
            left = std::nearbyint(outer.x() * tpp);
            top = std::nearbyint(outer.y() * tpp);
            width = std::nearbyint(outer.width() * tpp);
            height = std::nearbyint(outer.height() * tpp);
        }
    }
    WriteSetting(MainSection, "Left", defaultText(left));
    WriteSetting(MainSection, "Top", defaultText(top));
    WriteSetting(MainSection, "Width", defaultText(width));
    WriteSetting(MainSection, "Height", defaultText(height));
    WriteSetting(MainSection, "Maximized", switchText(maximised));
    WriteSetting(MainSection, "Vertical Sep",
                 defaultText(width != 0 ? layout.picVertical.left / width : 0.43f));
    WriteSetting(MainSection, "Horizontal Sep",
                 defaultText(height != 0 ? layout.picHorizontal.top / height : 0.47f));
    for (const Column& c : Columns) {
        QTreeWidget* list = c.remote ? ListView2 : ListView1;
        WriteSetting(MainSection, c.key,
                     defaultText(std::nearbyint(list->header()->sectionSize(c.index) * tpp)));
    }
    WriteSetting(MainSection, "Confirm UDLoad", switchText(zConfirmUD->isChecked()));
    WriteSetting(MainSection, "Confirm Delete", switchText(zConfirmDelete->isChecked()));
    WriteSetting(MainSection, "Confirm Overwrite", switchText(zConfirmOW->isChecked()));
    WriteSetting(MainSection, "Lower Case", switchText(zToLCase->isChecked()));

    for (int i = 0; i < siteCount && i < SiteTable::Sites; ++i) {
        if (sites.at(Name, i).isEmpty())
            break;
        const std::string section = itemSection(i);
        WriteSetting(section, "Name", sites.at(Name, i).toStdString());
        WriteSetting(section, "URL", sites.at(URL, i).toStdString());
        WriteSetting(section, "UserID", sites.at(UserID, i).toStdString());
        // Never in the clear: when protection is not available the stored value stays
        // as it was rather than exposing the password.
        if (sites.at(Password, i).isEmpty() && !sites.unreadablePassword(i).empty()) {
            WriteSetting(section, "Password", sites.unreadablePassword(i));
        } else {
            const std::string sealed = ProtectPassword(sites.at(Password, i).toStdString());
            if (!sealed.empty())
                WriteSetting(section, "Password", sealed);
            else
                tellKeyProblem();
        }
        WriteSetting(section, "RemotePath", sites.at(RemotePath, i).toStdString());
        WriteSetting(section, SecurityKey, SecurityValue(sites.security(i)));
        WriteSetting(section, ProtocolKey, ProtocolValue(sites.protocol(i)));
    }

    ServerLog& log = serverLog();
    WriteSetting(LogSection, "Top", defaultText(log.top()));
    WriteSetting(LogSection, "Left", defaultText(log.left()));
    WriteSetting(LogSection, "Width", defaultText(log.width()));
    WriteSetting(LogSection, "Height", defaultText(log.height()));
    WriteSetting(LogSection, "Visible", switchText(log.isVisible()));
}
