// The GRANT and REVOKE script of user management: the database-level class of a
// user, or the rights of one object kind, and the two size queries of the
// catalogue view (database size, extent proposal of a table).
#include "engines/informix/VNTInformix.h"

#include "core/interfaces/IVNTDetailData.h"
#include "engines/informix/catalogue/VNTIfxCatalog.h"
#include "engines/informix/catalogue/VNTIfxRows.h"
#include "engines/informix/connection/VNTIfxNames.h"
#include "core/VNTTools.h"

#include <cctype>

namespace vnt {

namespace {

struct Branch {
    int bit;
    const char *revokeOn;  // " on " or " on routine "
    const char *grantOn;   // " on ", " on routine ", " on type "
    bool column, language, quoteUser;
};

// In the order the branches run.
constexpr Branch kBranches[] = {
    {16, " on ", " on ", true, false, false},        {8, " on ", " on ", false, false, false},
    {1024, " on ", " on ", false, false, false},     {64, " on routine ", " on routine ", false, false, true},
    {32, " on routine ", " on routine ", false, false, true}, {128, " on ", " on type ", false, false, false},
    {256, "", "", false, true, false},               {512, " on ", " on ", false, false, false},
    {2048, " on ", " on ", false, false, false},
};

std::string line(const TStringList &lines, int i) { return i < lines.Count() ? lines[i] : std::string(); }

// An account name in quotes, a quote in it doubled: the server reads it as it
// stands, as it reads an owner (PUBLIC too, which the callers never pass here).
std::string quotedUser(const std::string &name) { return TIfxDialect::QuoteOwner(name); }

// A name of lower-case letters, digits and underscores reaches the server bare, as
// the server reads it; any other would be downshifted (Mixed), split (j.doe) or
// refused, so it goes in quotes.
std::string userName(const std::string &name)
{
    bool plain = true;
    for (char c : name)
        plain = plain && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
    return plain ? name : quotedUser(name);
}

} // namespace

std::string IfxExtractRight(const std::string &item)
{
    std::string right = item.size() > 4 ? item.substr(4) : std::string();
    if (item.find("(Grant-Option)") != std::string::npos && right.size() >= 15)
        right.resize(right.size() - 15);
    return right;
}

std::string IfxAddUserRight(const std::string &right, const std::string &user, const std::string &object,
                            const TStringList &users, const std::string &grantor, const std::set<std::string> &holding)
{
    std::string names;
    for (int i = 0; i < users.Count(); ++i) {
        if (SameTextA(users[i], "public") || SameTextA(users[i], user) || (users.Objects(i) & 1))
            continue;
        // Never granted again to whom holds it already.
        std::string lower = users[i];
        for (char &c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (holding.count(lower))
            continue;
        names += (names.empty() ? "" : ",") + quotedUser(users[i]);
    }
    if (names.empty())
        return std::string();
    // The right is the program's word; the object and the grantor come as the
    // statement writes them, the users quoted above.
    std::string s = "grant " + right + " on " + object + " to " + names;
    if (!grantor.empty())
        s += " AS " + grantor;
    return s + ";";
}

int IfxCreateScriptUser(const std::vector<TIfxRightItem> &rights, int currentRight, const TStringList &users,
                        TStringList &lines, std::uint16_t options, IVNTDetailData *user, const TIfxHolders &holders,
                        const TIfxUserTableRights &held, const TIfxDialect &dialect)
{
    if (options & (1 | 4)) {
        const std::string name = userName(line(lines, 0));
        lines.Clear();
        const char *revoked = currentRight == 1 ? "DBA" : currentRight == 2 ? "CONNECT" : currentRight == 4 ? "RESOURCE"
                                                                                                          : nullptr;
        if (revoked)
            // The class is the program's word, `name` written by userName.
            lines.Add(std::string("revoke ") + revoked + " from " + name + ";");
        // Without a record there is no class to grant.
        const std::string type = user ? user->GetValueByName("UserType") : std::string();
        const char *cls = type.empty() ? nullptr : type[0] == 'C' ? " CONNECT" : type[0] == 'D' ? " DBA"
                                                 : type[0] == 'R' ? " RESOURCE" : nullptr;
        if (cls)
            // The class is the program's word, `name` written by userName.
            lines.Add(std::string("grant ") + cls + " to " + name + ";");
        return 0;
    }
    // After a table-wide REVOKE: the right on the columns other than `column`, and
    // the table's own where only a column's was to go.
    auto keepRest = [&](const TIfxRightItem &item, const std::string &r, const std::string &column, bool tableToo,
                        const std::string &o, const std::string &u, const std::string &g) {
        if (item.text.empty())
            return;
        const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(item.text[0])));
        const char option = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
        std::string plain, withOption;
        for (const auto &[name, auth] : held.columns) {
            if (!column.empty() && SameTextA(name, column))
                continue;
            std::string &to = auth.find(option) != std::string::npos ? withOption : plain;
            // A column the session cannot name goes as it stands, for the server to refuse.
            const std::string ident = dialect.Ident(name);
            if (auth.find(letter) != std::string::npos || auth.find(option) != std::string::npos)
                to += (to.empty() ? "" : ",") + (ident.empty() ? name : ident);
        }
        // The object, user and grantor come as the statement writes them (the
        // script's lines 0 to 2), the right is the program's word, the columns
        // quoted above.
        auto grant = [&](const std::string &columns, bool withGrant) {
            const std::string on = columns.empty() ? r : r + " (" + columns + ")";
            // All parts as said above.
            lines.Add("grant " + on + " on " + o + " to " + u + (withGrant ? " WITH GRANT OPTION" : "") + " AS " + g +
                      ";");
        };
        if (!plain.empty())
            grant(plain, false);
        if (!withOption.empty())
            grant(withOption, true);
        // the table's letters; the third only marks column rights
        std::string table = held.table;
        if (table.size() > 2)
            table[2] = '-';
        if (tableToo && table.find(option) != std::string::npos)
            grant(std::string(), true);
        else if (tableToo && table.find(letter) != std::string::npos)
            grant(std::string(), false);
    };
    bool ran = false;
    for (const Branch &b : kBranches) {
        if (!(options & b.bit))
            continue;
        ran = true;
        // the grantor comes as the statement writes it (the owner in quotes)
        const std::string user = line(lines, 0), u = userName(user), g = line(lines, 1), o = line(lines, 2),
                          column = line(lines, 3);
        lines.Clear();
        const std::string object = b.language ? std::string(" on language spl") : b.revokeOn + o;
        for (const TIfxRightItem &item : rights) {
            const std::string r = IfxExtractRight(item.text);
            if (item.checked)
                continue;
            const std::string as = b.language ? std::string() : " as " + g;
            if (item.flags & 2) {
                // The object and grantor as the statement writes them (lines 1 and 2).
                lines.Add("revoke " + r + object + " from public" + as + ";");
                const char letter =
                    item.text.empty() ? '\0' : static_cast<char>(std::tolower(static_cast<unsigned char>(item.text[0])));
                const auto held = holders.find(letter);
                const std::set<std::string> holding = held == holders.end() ? std::set<std::string>() : held->second;
                const std::string regrant =
                    b.language ? IfxAddUserRight(r, user, "language spl", users, std::string(), holding)
                               : IfxAddUserRight(b.column ? r + " (" + column + ")" : r, user,
                                                 std::string(b.revokeOn).substr(4) + o, users, g, holding);
                if (!regrant.empty())
                    lines.Add(regrant);
            }
            if (item.flags & 4) {
                // The user as userName writes it.
                lines.Add("revoke " + r + object + " from " + u + as + ";");
                if (b.column || b.bit == 8)
                    keepRest(item, r, b.column ? column : std::string(), b.column, o, u, g);
            }
        }
        for (const TIfxRightItem &item : rights) {
            if (!item.checked)
                continue;
            const std::string r = IfxExtractRight(item.text);
            const bool option = !item.text.empty() && item.text[0] >= 'A' && item.text[0] <= 'Z';
            // The column, object and grantor as the statement writes them (lines 3, 2, 1).
            std::string s = "grant " + r + (b.column ? " (" + column + ")" : std::string());
            s += b.language ? std::string(" on language spl") : b.grantOn + o;
            // The user quoted or as userName writes it.
            s += " to " + (b.quoteUser ? quotedUser(user) : u);
            if (option)
                s += " WITH GRANT OPTION";
            if (!b.language)
                s += " AS " + g;
            lines.Add(s + ";");
        }
    }
    return ran ? 0 : rc::NotSupported;
}

int TVNTInformix::CalcDBSize(const std::string &database)
{
    m_lastError.clear();
    std::string message;
    SelectDBI("sysmaster", message, false);
    std::string sql = ServerVersion() >= 950
                          ? "select sum(p.nptotal*p.pagesize) bytes_total,\r\nsum(p.npused*p.pagesize) bytes_used \r\n"
                            "from sysmaster:sysptnhdr p,sysmaster:systabnames t \r\nwhere p.partnum = t.partnum \r\n"
                          : "select sum(p.nptotal*v.sh_pagesize) bytes_total,\r\nsum(p.npused*v.sh_pagesize) bytes_used "
                            "\r\nfrom sysmaster:sysptnhdr p,sysmaster:systabnames t,sysmaster:sysshmvals v \r\n"
                            "where p.partnum = t.partnum \r\n";
    if (!database.empty())
        sql += "and t.dbsname=" + IfxLiteral(database) + " \r\n";
    return SendCmd(sql + "order by 1;", m_cmdInfo);
}

int TVNTInformix::CalcExtents(const std::string &database, const std::string &table)
{
    m_lastError.clear();
    std::string message;
    SelectDBI("sysmaster", message, false);
    // The page size in KB: the catalogue counts pages, the extent clauses take KB.
    const std::string kb = CFloatToStr(m_pageSize > 0 ? m_pageSize / 1024.0 : 2.0, 6, true);
    // A table named with its owner ('joe'.stock): that owner's extents only.
    std::string tableOwner, name;
    bool quoted = false;
    const bool qualified = ifxnames::SplitOwner(table, tableOwner, name, &quoted);
    const std::string owner = qualified ? " \r\nand " + ifxcat::OwnerIs(tableOwner, quoted) : std::string();
    const std::string sql = "select dbsname,\r\ntabname,\r\ncount(*) num_of_extents,\r\nsum(pe_size) current_pages_used,"
                            "\r\nround(sum(pe_size)*\r\n" + kb + "* /*systems page size in KB*/\r\n"
                            "1.25 /*add 25% growth factor*/) proposed_ext_size, /*first extent size in KB*/\r\n"
                            "round(sum(pe_size)*\r\n" + kb + "* /*systems page size in KB*/\r\n"
                            ".25 /*estimated 25% yearly growth*/) proposed_next_size /*next extent size in KB*/\r\n"
                            "from sysmaster:systabnames,sysmaster:sysptnext \r\nwhere partnum=pe_partnum \r\n"
                            "and tabname=" + IfxLiteral(qualified ? name : table) + owner + " \r\nand dbsname=" +
                            IfxLiteral(database) +
                            " \r\ngroup by 1,2 \r\norder by 3 desc,4 desc;";
    return SendCmd(sql, m_cmdInfo);
}

} // namespace vnt
