#pragma once
// The in-memory site list: 5 fields by 50 sites, rows packed from 0. Row i belongs
// to entry i of the site list box. Passwords are plain here and only here.
#include <QString>
#include <array>

enum SiteField { Name = 0, URL = 1, UserID = 2, Password = 3, RemotePath = 4 };

class SiteTable {
public:
    static constexpr int Fields = 5;
    static constexpr int Sites = 50;

    QString& at(int field, int row) { return m_cells.at(row).at(field); }
    const QString& at(int field, int row) const { return m_cells.at(row).at(field); }
    bool validRow(int row) const { return row >= 0 && row < Sites; }
    void clearRow(int row) { m_cells.at(row) = {}; }
    void clear() { m_cells = {}; }

private:
    std::array<std::array<QString, Fields>, Sites> m_cells{};
};
