/*
 * Derives a lock file path from the program folder, falling back to the temporary folder when
 * there is no runtime folder, and keeps an acquired lock until the object is destroyed.
 */
#include "platform/singleinstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

SingleInstance::SingleInstance(const QString& programFolder)
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    const QByteArray key =
        QCryptographicHash::hash(QDir::cleanPath(programFolder).toUtf8(), QCryptographicHash::Sha1)
            .toHex()
            .left(16);
    m_path = QDir(runtime).filePath(QStringLiteral("SkerrowFTP-") + QString::fromLatin1(key) +
                                    QStringLiteral(".lock"));
    m_lock = std::make_unique<QLockFile>(m_path);
    // Never taken as stale while its owner lives, however long it runs.
    m_lock->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

// A repeated call succeeds without locking twice; the zero timeout answers at once.
bool SingleInstance::acquire() { return m_lock->isLocked() || m_lock->tryLock(0); }
