#pragma once
// Our Properties window for a local file or folder: name, kind, location, size,
// modified, accessed, permissions and owner. A folder's size and contents are counted
// in slices from a timer, so the window answers at once even for a large tree; links
// inside it are counted as links, never followed.
#include <QDialog>
#include <QString>

class QLabel;
class QTimer;
struct PropertiesWalk;

class PropertiesDialog : public QDialog
{
    Q_OBJECT
public:
    PropertiesDialog(const QString& path, QWidget* parent);
    ~PropertiesDialog() override;

    // The value shown for a field ("Name", "Kind", "Location", "Size", "Contains",
    // "Modified", "Accessed", "Permissions", "Owner"); empty for an unknown field.
    QString value(const QString& field) const;
    // A folder's count has reached its end (always true for a file).
    bool counted() const { return m_counted; }

signals:
    void countFinished();

private:
    QLabel* addField(const QString& caption);
    void countSlice();
    void showCount(bool done);

    QString m_path;
    QLabel* m_size = nullptr;
    QLabel* m_contains = nullptr;
    QTimer* m_timer = nullptr;
    PropertiesWalk* m_walk = nullptr;
    quint64 m_bytes = 0;
    quint64 m_files = 0;
    quint64 m_folders = 0;
    bool m_counted = true;
};

namespace Properties {
// Opens the Properties window of a local file or folder, modeless, deleted on close.
// A path that does not exist gets a message and no window (null is returned).
PropertiesDialog* Show(const QString& path, QWidget* parent);
} // namespace Properties
