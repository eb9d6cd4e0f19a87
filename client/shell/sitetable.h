#pragma once
// The in-memory site list: 5 fields by 50 sites, rows packed from 0. Row i belongs
// to entry i of the site list box. Passwords are plain here and only here.
#include <QString>
#include <array>
#include <string>

enum SiteField { Name = 0, URL = 1, UserID = 2, Password = 3, RemotePath = 4 };

class SiteTable
{
public:
    static constexpr int Fields = 5;
    static constexpr int Sites = 50;

    QString& at(int field, int row) { return m_cells.at(row).at(field); }
    const QString& at(int field, int row) const { return m_cells.at(row).at(field); }
    bool validRow(int row) const { return row >= 0 && row < Sites; }
    void clearRow(int row)
    {
        m_cells.at(row) = {};
        m_unreadable.at(row).clear();
        m_security.at(row).clear();
        m_protocol.at(row).clear();
    }
    void clear()
    {
        m_cells = {};
        m_unreadable = {};
        m_security = {};
        m_protocol = {};
    }
    // Moves a whole row, everything it keeps included.
    void moveRow(int from, int to)
    {
        m_cells.at(to) = m_cells.at(from);
        m_unreadable.at(to) = m_unreadable.at(from);
        m_security.at(to) = m_security.at(from);
        m_protocol.at(to) = m_protocol.at(from);
        clearRow(from);
    }
    // The site's "Security" (inet/sitesecurity.h): empty reads as "TLS if offered".
    std::string& security(int row) { return m_security.at(row); }
    const std::string& security(int row) const { return m_security.at(row); }
    // The site's "Protocol" (inet/siteprotocol.h): empty reads as "FTP".
    std::string& protocol(int row) { return m_protocol.at(row); }
    const std::string& protocol(int row) const { return m_protocol.at(row); }
    // The stored form of a password that could not be unprotected (another user's key,
    // a key file that is missing or unreadable for now). It is written back unchanged
    // while the row's password stays empty, so that a save never destroys a password
    // that a later start with the right key could still read.
    std::string& unreadablePassword(int row) { return m_unreadable.at(row); }
    const std::string& unreadablePassword(int row) const { return m_unreadable.at(row); }

private:
    std::array<std::array<QString, Fields>, Sites> m_cells{};
    std::array<std::string, Sites> m_unreadable{};
    std::array<std::string, Sites> m_security{};
    std::array<std::string, Sites> m_protocol{};
};
