#pragma once
// One client per program folder and user: a lock file in the user's runtime folder,
// named after the program folder. A lock left by a crashed process is taken over.
#include <QString>
#include <memory>

class QLockFile;

class SingleInstance {
public:
    explicit SingleInstance(const QString& programFolder);
    ~SingleInstance();
    // True when this process now holds the lock (false: another instance runs).
    bool acquire();
    QString lockPath() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};
