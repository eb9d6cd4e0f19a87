#include "platform/properties.h"

#include "common/sizetext.h"
#include "platform/msgbox.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Entries counted per timer tick: small enough that the window stays live.
constexpr int SliceEntries = 2000;

QString ModeText(const QFileInfo& info)
{
    const QFileDevice::Permissions p = info.permissions();
    struct Bit
    {
        QFileDevice::Permission perm;
        char letter;
        int value;
    };
    const Bit bits[] = {
        {QFileDevice::ReadOwner, 'r', 0400}, {QFileDevice::WriteOwner, 'w', 0200},
        {QFileDevice::ExeOwner, 'x', 0100},  {QFileDevice::ReadGroup, 'r', 040},
        {QFileDevice::WriteGroup, 'w', 020}, {QFileDevice::ExeGroup, 'x', 010},
        {QFileDevice::ReadOther, 'r', 04},   {QFileDevice::WriteOther, 'w', 02},
        {QFileDevice::ExeOther, 'x', 01},
    };
    QString letters;
    int octal = 0;
    for (const Bit& b : bits) {
        const bool on = p.testFlag(b.perm);
        letters += on ? QLatin1Char(b.letter) : QLatin1Char('-');
        octal |= on ? b.value : 0;
    }
    return letters + QStringLiteral(" (%1)").arg(octal, 3, 8, QLatin1Char('0'));
}

QString DateText(const QDateTime& when)
{
    return when.isValid() ? QLocale().toString(when.toLocalTime(), QLocale::LongFormat)
                          : QStringLiteral("Unknown");
}

QString BytesText(quint64 bytes)
{
    return QString::fromStdString(SizeText(bytes)).trimmed() +
           QStringLiteral(" (%1 bytes)").arg(QLocale().toString(bytes));
}

QString KindText(const QFileInfo& info)
{
    QString kind;
    if (info.isDir())
        kind = QStringLiteral("Folder");
    else if (info.isFile())
        kind = QMimeDatabase().mimeTypeForFile(info).comment();
    else
        kind = QStringLiteral("Special file");
    if (info.isSymLink())
        return QStringLiteral("Link to %1 (%2)").arg(info.symLinkTarget(), kind);
    return kind;
}

} // namespace

PropertiesDialog::PropertiesDialog(const QString& path, QWidget* parent)
    : QDialog(parent), m_path(path)
{
    setObjectName(QStringLiteral("Properties"));
    setAttribute(Qt::WA_DeleteOnClose);
    const QFileInfo info(path);
    const QString name = info.fileName().isEmpty() ? path : info.fileName();
    setWindowTitle(name + QStringLiteral(" Properties"));

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    setLayout(layout);

    addField(QStringLiteral("Name"))->setText(name);
    addField(QStringLiteral("Kind"))->setText(KindText(info));
    addField(QStringLiteral("Location"))->setText(info.absolutePath());
    m_size = addField(QStringLiteral("Size"));
    if (info.isDir() && !info.isSymLink())
        m_contains = addField(QStringLiteral("Contains"));
    addField(QStringLiteral("Modified"))->setText(DateText(info.lastModified()));
    addField(QStringLiteral("Accessed"))->setText(DateText(info.lastRead()));
    addField(QStringLiteral("Permissions"))->setText(ModeText(info));
    addField(QStringLiteral("Owner"))
        ->setText(info.owner().isEmpty() ? QString::number(info.ownerId())
                                         : info.owner() + QLatin1Char(':') + info.group());

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);

    if (m_contains) {
        m_counted = false;
        m_walk = new QDirIterator(
            path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
            QDirIterator::Subdirectories);
        m_timer = new QTimer(this);
        m_timer->setInterval(0);
        connect(m_timer, &QTimer::timeout, this, &PropertiesDialog::countSlice);
        showCount(false);
        m_timer->start();
    } else {
        // A link shows the size of what it points to; a dangling one has none.
        m_size->setText(BytesText(info.exists() ? static_cast<quint64>(info.size()) : 0));
    }
}

PropertiesDialog::~PropertiesDialog()
{
    delete m_walk;
}

QLabel* PropertiesDialog::addField(const QString& caption)
{
    auto* form = static_cast<QFormLayout*>(layout()->itemAt(0)->layout());
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("lbl") + caption);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(caption + QLatin1Char(':'), label);
    return label;
}

QString PropertiesDialog::value(const QString& field) const
{
    const auto* label = findChild<QLabel*>(QStringLiteral("lbl") + field);
    return label ? label->text() : QString();
}

void PropertiesDialog::countSlice()
{
    for (int i = 0; i < SliceEntries; ++i) {
        if (!m_walk->hasNext()) {
            m_timer->stop();
            m_counted = true;
            showCount(true);
            emit countFinished();
            return;
        }
        m_walk->next();
        const QFileInfo entry = m_walk->fileInfo();
        // The link itself is what the folder holds; what it points to may be
        // anywhere, even the folder itself.
        if (entry.isSymLink() || !entry.isDir()) {
            ++m_files;
            if (!entry.isSymLink() && entry.isFile())
                m_bytes += static_cast<quint64>(entry.size());
        } else {
            ++m_folders;
        }
    }
    showCount(false);
}

void PropertiesDialog::showCount(bool done)
{
    const QString more = done ? QString() : QStringLiteral(" (counting...)");
    m_size->setText(BytesText(m_bytes) + more);
    m_contains->setText(QStringLiteral("%1 files, %2 folders").arg(m_files).arg(m_folders) + more);
}

namespace Properties {

PropertiesDialog* Show(const QString& path, QWidget* parent)
{
    const QFileInfo info(path);
    if (path.isEmpty() || (!info.exists() && !info.isSymLink())) {
        MsgBox::exclaim(QStringLiteral("The item \"%1\" cannot be found.").arg(path),
                        QStringLiteral("Properties"), parent);
        return nullptr;
    }
    auto* dialog = new PropertiesDialog(path, parent);
    dialog->setWindowFlag(Qt::Dialog);
    dialog->show();
    return dialog;
}

} // namespace Properties
