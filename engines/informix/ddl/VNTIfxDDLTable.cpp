// The script that recreates an existing table: CREATE TABLE with columns,
// defaults, storage and lock clauses, and a second text with the indexes no
// constraint takes, the constraints as ALTER TABLE statements and, on request,
// the grants. Everything is read from the current database's catalogue.
#include "engines/informix/VNTInformix.h"

#include "engines/informix/ddl/VNTIfxDDLText.h"
#include "engines/informix/catalogue/VNTIfxRows.h"
#include "engines/informix/connection/VNTIfxTypes.h"
#include "engines/informix/backup/VNTIfxUnlFile.h"

#include <cstdlib>
#include <map>

namespace vnt {

namespace ifxddl {

namespace {

// Unit codes go up in twos from YEAR to SECOND. The codes above 10 are fractions of a second,
// where the code less 10 is the number of digits, so 13 is FRACTION(3); Qualifier adds those
// digits.
const char *unitName(int unit)
{
    switch (unit) {
    case 0: return "YEAR";
    case 2: return "MONTH";
    case 4: return "DAY";
    case 6: return "HOUR";
    case 8: return "MINUTE";
    case 10: return "SECOND";
    default: return "FRACTION";
    }
}

int defaultPrecision(int unit) { return unit == 0 ? 4 : unit > 10 ? unit - 10 : 2; }

} // namespace

// Turns the packed length of a DATETIME or INTERVAL into its qualifier. The high byte holds the
// total number of digits, the next four bits the first unit and the lowest four the last one. 2378
// is hex 094A: 9 digits, DAY (4) to SECOND (10).
std::string Qualifier(int collength, bool interval)
{
    const int digits = (collength >> 8) & 0xFF, start = (collength >> 4) & 0xF, end = collength & 0xF;
    std::string text = unitName(start);
    if (interval && start <= 10) {
        // The leading field of an interval may be wider than usual: DAY(3).
        int rest = end > 10 ? end - 10 : 0;
        // Counts the digits after the leading field, two for each unit on top of the fraction
        // digits. For 2378, HOUR, MINUTE and SECOND take 6, which leaves 9 - 6 = 3 for the day;
        // the usual width is 2, so "DAY(3) TO SECOND" comes out.
        for (int unit = start + 2; unit <= std::min(end, 10); unit += 2)
            rest += 2;
        const int leading = digits - rest;
        if (leading > 0 && leading != defaultPrecision(start))
            text += "(" + std::to_string(leading) + ")";
    }
    text += " TO ";
    text += unitName(end);
    if (end > 10)
        text += "(" + std::to_string(end - 10) + ")";
    return text;
}

// The low byte of coltype is the type; the bits above it are flags such as NOT NULL, which
// ColumnText writes. How collength is read depends on the type: one number for CHAR, two separate
// bytes for decimals and varchars, a packed qualifier for DATETIME and INTERVAL.
std::string ColumnType(int coltype, int collength, const std::string &extName)
{
    const int base = coltype & 0xFF;
    // BIGINT and BIGSERIAL are built-in types above the extended codes.
    if (base >= 40 && base != int(TIfxType::BigInt) && base != int(TIfxType::BigSerial)) {
        // LVARCHAR keeps its length.
        if (SameTextA(extName, "lvarchar") && collength > 0)
            return extName + "(" + std::to_string(collength) + ")";
        return extName;
    }
    std::string text;
    DBConstToColType(base, text);
    const int high = (collength >> 8) & 0xFF, low = collength & 0xFF;
    switch (static_cast<TIfxType>(base)) {
    // A collength of 2562 is hex 0A02 and gives (10,2); 4351 is hex 10FF and gives (16).
    case TIfxType::Decimal:
        // Scale 255 is a floating decimal; scale 0 is a whole number of p digits.
        text += "(" + std::to_string(high) + (low == 255 ? "" : "," + std::to_string(low)) + ")";
        break;
    case TIfxType::Money:
        text += "(" + std::to_string(high) + (low == 2 ? "" : "," + std::to_string(low)) + ")";
        break;
    case TIfxType::Char:
    case TIfxType::NChar:
        text += "(" + std::to_string(collength) + ")";
        break;
    // Hex 0A64 gives (100,10) and hex 0064 gives (100).
    case TIfxType::VarChar:
    case TIfxType::NVarChar:
        // Maximum in the low byte, reserved minimum in the high byte.
        text += "(" + std::to_string(low) + (high > 0 ? "," + std::to_string(high) : "") + ")";
        break;
    case TIfxType::DateTime:
    case TIfxType::Interval:
        text += " " + Qualifier(collength, base == int(TIfxType::Interval));
        break;
    default:
        break;
    }
    return text;
}

// Tells whether a literal of this type stands in quotes. Flag bits are masked off first, so 269
// (256 + 13) is judged as 13. DefaultClause adds further types that it knows by constant or by
// name.
bool QuotedType(int coltype)
{
    switch (coltype & 0xFF) {
    case 0: case 7: case 10: case 13: case 14: case 15: case 16: case 22: case 40: case 41:
        return true;
    default:
        return false;
    }
}

// Builds the DEFAULT clause, with a leading blank, from the type letter and value in sysdefaults.
// A column without a default has no row there, and the outer join in ReadColumns leaves the type
// empty, which gives an empty clause.
std::string DefaultClause(const std::string &type, const std::string &value, int coltype, int collength,
                          const std::string &extName)
{
    const int base = coltype & 0xFF;
    // BOOLEAN ('t', 'f') and LVARCHAR literals stand in quotes as texts do.
    const bool quoted = QuotedType(coltype) || base == int(TIfxType::LVarChar) || base == int(TIfxType::Boolean) ||
                        SameTextA(extName, "lvarchar") || SameTextA(extName, "boolean");
    // An empty literal is a default of its own for a text ('' is no NULL).
    if (type.empty() || (type == "L" && value.empty() && !quoted))
        return std::string();
    std::string text = " DEFAULT";
    switch (type[0]) {
    case 'C':
        // CURRENT alone stands for YEAR TO FRACTION(3), so the column's own qualifier is added to
        // give the default the same precision as the column.
        text += " CURRENT";
        if (base == int(TIfxType::DateTime) || base == int(TIfxType::Interval))
            text += " " + Qualifier(collength, base == int(TIfxType::Interval));
        break;
    case 'L':
        if (base == int(TIfxType::Date) && !value.empty() &&
            value.find_first_not_of("-0123456789") == std::string::npos) {
            // A DATE is stored as its day number; the literal is a date in the
            // engine's DBDATE form.
            text += " '" + ifxunl::DateText(static_cast<std::int32_t>(std::atol(value.c_str()))) + "'";
        } else if (quoted) {
            text += " '" + CheckString('\'', value) + "'";
        } else {
            // Numbers are stored with their binary form in front: "1.5 1.5".
            const auto blank = value.find(' ');
            std::string literal = value;
            // For a stored "AAAA 42" the literal is what follows the first blank, up to the next
            // one: 42. A value without a blank is taken whole.
            if (blank != std::string::npos) {
                literal = value.substr(blank + 1);
                literal = literal.substr(0, literal.find(' '));
            }
            text += " " + literal;
        }
        break;
    case 'N': text += " NULL"; break;
    case 'S': text += " DBSERVERNAME"; break;
    case 'T': text += " TODAY"; break;
    case 'U': text += " USER"; break;
    default: break;
    }
    return text;
}

} // namespace ifxddl

namespace {

// One index as ReadIndexes found it. parts holds the column numbers in key order, negative for a
// descending column; keys is the catalogue's key text, from which columnList takes the operator
// classes. ConstraintText sets taken when a constraint uses the index, so that ReadTable does not
// create it again.
struct IndexRow {
    std::string name, owner, type, clustered, dbspace, amName, state, keys, flags;
    std::vector<int> parts;
    bool taken = false;
};

// Maps the first letter of a constraint's state, in either case, to a clause. The semicolon and
// line feed are part of each result, so ConstraintText adds none. An empty or unknown state ends
// the statement without a clause.
std::string stateSuffix(const std::string &state)
{
    switch (state.empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(state[0])))) {
    case 'D': return " DISABLED;\n";
    case 'E': return " ENABLED;\n";
    case 'F': return " FILTERING WITHOUT ERROR;\n";
    case 'G': return " FILTERING WITH ERROR;\n";
    default: return ";\n";
    }
}

} // namespace

// Column names of a table by number, read once per table.
class TIfxColumnNames {
public:
    // The connection and the message are held by reference and must outlive this object. tabid
    // goes into the query as it stands, so it has to be a number.
    TIfxColumnNames(TVNTInformix &conn, const std::string &tabid, std::string &message) : m_conn(conn), m_tabid(tabid), m_message(message) {}
    std::string Name(int colno)
    {
        // An empty map stands for "not read yet". A failed read leaves it empty, so the next call
        // asks the server again.
        if (m_names.empty()) {
            TIfxRows rows;
            if (m_conn.SendCmdResult("select colno,colname from syscolumns where tabid=" + m_tabid, rows.data, m_message,
                                     false) == 0)
                for (int r = 1; r <= rows.Count(); ++r)
                    m_names[std::atoi(rows.Get(r, std::size_t(0)).c_str())] = rows.Get(r, std::size_t(1));
        }
        // Index parts give a descending column as a negative number; its name is found under the
        // positive one. An unknown number yields an empty name, which columnList skips.
        const auto it = m_names.find(std::abs(colno));
        return it == m_names.end() ? std::string() : it->second;
    }

private:
    TVNTInformix &m_conn;
    std::string m_tabid;
    std::string &m_message;
    std::map<int, std::string> m_names;
};

namespace {

// The reading of one table's script: its catalogue rows are read step by step,
// then its texts are made from them.
struct TIfxTableReader {
    // The initializers run in the order in which the members are declared, and names copies id: id
    // must stay declared above names, or a string not yet constructed would be copied.
    TIfxTableReader(TVNTInformix &c, std::string &message, int table, std::uint8_t opts)
        : conn(c), msg(message), tabid(table), options(opts), id(std::to_string(table)),
          version(c.ServerVersion()), xps(c.IsXPS()), names(c, id, message)
    {
    }

    int ReadHead(std::string &owner, std::string &name);
    int ReadColumns();
    int ReadIndexes();
    int ReadConstraints();
    // The column list of an index: operator classes (from the key text) and DESC
    // as asked for.
    std::string columnList(const IndexRow &row, bool opClasses, bool desc);
    std::string createIndex(const IndexRow &row);
    // The table text.
    std::string TableText(int extentSize, int nextSize);
    void ColumnText(int r, std::string &text, std::vector<std::string> &puts);
    // Constraints, marking the indexes they take.
    int ConstraintText(std::string &constraintText);
    int Grants(std::string &indexDdl);

    TVNTInformix &conn;
    std::string &msg;
    const int tabid;
    const std::uint8_t options;
    const std::string id;
    const int version;
    const bool xps;
    TIfxRows table, cols, idx, constraints;
    std::string dbsname;
    int flags = 0;
    // A serial column goes on where the table stands: its next value.
    std::string serialNext, serial8Next;
    std::vector<IndexRow> indexes;
    TIfxColumnNames names;
    // Owner and name as OwnedIdent writes them. It is empty until ReadTable sets it after the
    // reads, so the methods that make texts must not run before that.
    std::string tableName;
};

// There are two selects because DBINFO can name a dbspace only for a real partition number. A
// fragmented table has partnum 0 and gets '_' instead, which TableText takes as no dbspace to
// name. The two ranges meet at 1048576 (hex 100000) without overlap, so the union gives at most
// one row.
int TIfxTableReader::ReadHead(std::string &owner, std::string &name)
{
    // The table's id, a number.
    const int code = conn.SendCmdResult("select tabid,owner,tabname,flags,fextsize,nextsize,locklevel,"
                                        "DBINFO('DBSPACE',partnum) dbsname from systables where tabid=" + id +
                                            " and partnum>1048575 union "
                                            "select tabid,owner,tabname,flags,fextsize,nextsize,locklevel,'_' "
                                            "from systables where tabid=" + id + " and partnum<1048576",
                                        table.data, msg, false);
    if (code != 0)
        return code;
    owner = table.Get(1, "owner");
    name = table.Get(1, "tabname");
    dbsname = table.Get(1, "dbsname");
    flags = std::atoi(table.Get(1, "flags").c_str());
    return 0;
}

// Servers from 900 on have extended types, whose names come from sysxtdtypes; for older ones an
// empty extname is selected, so the column exists in either result. The outer joins keep columns
// that have no default or no extended type, and the order by colno gives back the table's column
// order.
int TIfxTableReader::ReadColumns()
{
    // The table's id, a number.
    int code = conn.SendCmdResult(
        std::string("select c.colname,c.colno,c.coltype,c.collength,d.type,d.default,") +
            (version >= 900 ? "e.name extname from syscolumns c,outer sysdefaults d,outer sysxtdtypes e "
                              "where c.tabid=" + id + " and d.tabid=c.tabid and d.colno=c.colno "
                              "and e.extended_id=c.extended_id"
                            : "'' extname from syscolumns c,outer sysdefaults d where c.tabid=" + id +
                                  " and d.tabid=c.tabid and d.colno=c.colno") +
            " order by c.colno",
        cols.data, msg, false);
    if (code != 0)
        return code;

    for (int r = 1; r <= cols.Count(); ++r) {
        const int base = std::atoi(cols.Get(r, "coltype").c_str()) & 0xFF;
        if (base != int(TIfxType::Serial) && base != int(TIfxType::Serial8) && base != int(TIfxType::BigSerial))
            continue;
        // One read is enough for the table, hence the break below: the header row holds both
        // counters, serialv for SERIAL and serial8v for SERIAL8 and BIGSERIAL.
        TIfxRows serial;
        code = conn.SendCmdResult("select p.serialv,p.serial8v from sysmaster:sysptnhdr p,systables t where t.tabid=" + id +
                                      " and p.partnum=t.partnum",
                                  serial.data, msg, false);
        if (!IfxReadOk(code))
            return code;
        serialNext = TrimEx(serial.Get(1, std::size_t(0)));
        serial8Next = TrimEx(serial.Get(1, std::size_t(1)));
        break;
    }
    return 0;
}

int TIfxTableReader::ReadIndexes()
{
    std::string idxSql = "select i.idxname,i.owner,i.idxtype,i.clustered";
    for (int p = 1; p <= 16; ++p)
        idxSql += ",i.part" + std::to_string(p);
    idxSql += ",f.dbspace";
    if (version >= 900)
        idxSql += ",x.indexkeys,a.am_name,os.state from sysindexes i,sysindices x,outer sysfragments f,"
                  "outer sysams a,outer sysobjstate os where i.tabid=" + id +
                  " and x.tabid=i.tabid and x.idxname=i.idxname and f.tabid=i.tabid and f.fragtype='I' "
                  "and f.indexname=i.idxname and a.am_id=x.amid and os.tabid=i.tabid and os.name=i.idxname "
                  "and os.objtype='I'";
    else
        // The table's id, a number.
        idxSql += std::string(xps ? ",i.idxflags" : "") + " from sysindexes i,outer sysfragments f where i.tabid=" +
                  id + " and f.tabid=i.tabid and f.fragtype='I' and f.indexname=i.idxname";
    idxSql += " order by i.idxname";
    const int code = conn.SendCmdResult(idxSql, idx.data, msg, false);
    // ReadTable stops at a nonzero code, so a code that IfxReadOk accepts is not passed on: the
    // method ends with 0, and the list may be empty, as a table needs no index.
    if (!IfxReadOk(code))
        return code;
    for (int r = 1; r <= idx.Count(); ++r) {
        IndexRow row;
        row.name = idx.Get(r, "idxname");
        row.owner = TrimRightEx(idx.Get(r, "owner"));
        row.type = idx.Get(r, "idxtype");
        row.clustered = idx.Get(r, "clustered");
        row.dbspace = idx.Get(r, "dbspace");
        row.amName = idx.Get(r, "am_name");
        row.state = idx.Get(r, "state");
        row.keys = idx.Get(r, "indexkeys");
        row.flags = idx.Get(r, "idxflags");
        for (int p = 1; p <= 16; ++p) {
            const std::string v = idx.Get(r, "part" + std::to_string(p));
            // Unused slots hold 0 and are skipped. The used ones come first, so a position in
            // parts matches the same position in the key text, as columnList needs.
            if (!v.empty() && v != "0")
                row.parts.push_back(std::atoi(v.c_str()));
        }
        indexes.push_back(std::move(row));
    }
    return 0;
}

// Ordering by constrid gives the order in which the constraints were made, so a foreign key to the
// same table follows the primary key it refers to.
int TIfxTableReader::ReadConstraints()
{
    const int code = conn.SendCmdResult("Select c.*,o.state from sysconstraints c,sysobjstate o where c.tabid=" + id +
                                            " and o.objtype='C' and o.name=c.constrname and o.tabid=c.tabid order by c.constrid",
                                        constraints.data, msg, false);
    if (!IfxReadOk(code))
        return code;
    return 0;
}

// Joins the columns of an index with commas. The key text is first cut at its commas, so that
// keys[n] belongs to parts[n]: "1 [1],2 [5]" gives "1 [1]" and "2 [5]". An empty key text gives
// one empty key, which has no brackets and so no operator class.
std::string TIfxTableReader::columnList(const IndexRow &row, bool opClasses, bool desc)
{
    std::vector<std::string> keys;
    for (std::size_t s = 0; s <= row.keys.size();) {
        const auto comma = row.keys.find(',', s);
        keys.push_back(row.keys.substr(s, comma == std::string::npos ? std::string::npos : comma - s));
        if (comma == std::string::npos)
            break;
        s = comma + 1;
    }
    std::string list;
    for (std::size_t n = 0; n < row.parts.size(); ++n) {
        const std::string col = names.Name(row.parts[n]);
        if (col.empty())
            continue;
        std::string entry = conn.CatalogIdent(col);
        if (opClasses && n < keys.size()) {
            // For "2 [5]" the number in brackets, 5, is an operator class id whose owner and name
            // are looked up. If that read fails, the column is written without a class.
            const auto open = keys[n].find('['), close = keys[n].find(']');
            if (open != std::string::npos && close != std::string::npos && close > open + 1) {
                TIfxRows oc;
                const std::string ocId = TrimEx(keys[n].substr(open + 1, close - open - 1));
                // Only the server's default operator class goes unnamed.
                if (ocId != "1" &&
                    conn.SendCmdResult("select owner,opclassname from sysopclasses where opclassid=" +
                                           std::to_string(std::atoi(ocId.c_str())),
                                       oc.data, msg, false) == 0)
                    // The owner in the double quotes the DDL has always written.
                    entry += " \"" + TrimRightEx(oc.Get(1, std::size_t(0))) + "\"." + conn.CatalogIdent(oc.Get(1, std::size_t(1)));
            }
        }
        if (desc && row.parts[n] < 0)
            entry += " DESC";
        list += (list.empty() ? "" : ",") + entry;
    }
    return list;
}

// Type U is unique and D allows duplicates. Another type is a generalized-key index on XPS, whose
// columns are written as a SELECT from the table instead of a plain list.
std::string TIfxTableReader::createIndex(const IndexRow &row)
{
    std::string text = "CREATE";
    const bool clustered = row.clustered == "C";
    bool gk = false;
    if (row.type == "U")
        text += clustered ? " UNIQUE CLUSTER" : " UNIQUE";
    else if (row.type != "D" && xps) {
        text += " GK";
        gk = true;
    } else if (clustered)
        text += " CLUSTER";
    text += " INDEX " + conn.OwnedIdent(row.owner, row.name) + " ON " + tableName + "(";
    // The table written by ReadTable, the columns by columnList.
    text += gk ? " SELECT " + columnList(row, false, false) + " FROM " + tableName : columnList(row, true, true);
    text += ")";
    if (!row.amName.empty())
        text += " USING " + row.amName;
    if (!row.dbspace.empty())
        text += " IN " + conn.CatalogIdent(row.dbspace);
    // On XPS the flags give the lock mode and the state is not written. Elsewhere a state other
    // than E is written as DISABLED, and an empty one leaves the clause out.
    if (xps) {
        if (std::atoi(row.flags.c_str()) & 2)
            text += " LOCK MODE COARSE";
    } else if (!row.state.empty()) {
        text += row.state == "E" ? " ENABLED" : " DISABLED";
    }
    return text + ";\n";
}

// extentSize and nextSize replace the catalogue's values when they are zero or more; a negative
// one takes what systables holds. The clauses must keep their order: IN, PUT, the extents, then
// the lock mode.
std::string TIfxTableReader::TableText(int extentSize, int nextSize)
{
    std::string text = "CREATE";
    if (xps) {
        if (flags & 2) text += " RAW";
        if (flags & 4) text += " STATIC";
        if (flags & 8) text += " OPERATIONAL";
        if (flags & 32) text += " EXTERNAL";
    } else if (flags & 16) {
        text += " RAW";
    }
    // The table written by ReadTable.
    text += " TABLE " + tableName + " (\n";
    std::vector<std::string> puts;
    for (int r = 1; r <= cols.Count(); ++r)
        ColumnText(r, text, puts);
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, ",\n") == 0)
        text.resize(text.size() - 2);
    text += "\n)";
    if ((options & 2) && !dbsname.empty() && dbsname != "_")
        text += " IN " + conn.CatalogIdent(dbsname);
    if (!puts.empty()) {
        text += "\n PUT ";
        for (std::size_t i = 0; i < puts.size(); ++i)
            text += (i ? "," : "") + puts[i];
        text += "\n";
    }
    const std::string fext = table.Get(1, "fextsize"), next = table.Get(1, "nextsize");
    if (extentSize >= 0)
        text += " EXTENT SIZE " + std::to_string(extentSize);
    else if (!fext.empty())
        text += " EXTENT SIZE " + fext;
    if (nextSize >= 0)
        text += " NEXT SIZE " + std::to_string(nextSize);
    else if (!next.empty())
        text += " NEXT SIZE " + next;
    const std::string lock = table.Get(1, "locklevel");
    if (lock == "B" || lock == "P")
        text += " LOCK MODE PAGE";
    else if (lock == "R")
        text += " LOCK MODE ROW";
    else if (lock == "T")
        text += " LOCK MODE TABLE";
    return text + ";\n";
}

// Adds column r to text, closed by a comma and a line feed, which TableText cuts off after the
// last column. The storage of smart large objects goes to puts instead, because the PUT clause
// stands after the whole column list.
void TIfxTableReader::ColumnText(int r, std::string &text, std::vector<std::string> &puts)
{
    const std::string colname = cols.Get(r, "colname"), colno = cols.Get(r, "colno");
    const int coltype = std::atoi(cols.Get(r, "coltype").c_str());
    const int collength = std::atoi(cols.Get(r, "collength").c_str());
    const int base = coltype & 0xFF;
    text += " " + conn.CatalogIdent(colname) + " " + ifxddl::ColumnType(coltype, collength, cols.Get(r, "extname"));
    if (base == int(TIfxType::Serial) || base == int(TIfxType::Serial8) || base == int(TIfxType::BigSerial)) {
        // BIGSERIAL shares the counter of SERIAL8. The value is written only when it is all digits
        // and above 1: a next value of 58 gives "(58)", while 1 is where a serial starts anyway.
        const std::string &next = base == int(TIfxType::Serial) ? serialNext : serial8Next;
        if (!next.empty() && next.find_first_not_of("0123456789") == std::string::npos &&
            std::strtoll(next.c_str(), nullptr, 10) > 1)
            text += "(" + next + ")";
    }
    text += ifxddl::DefaultClause(cols.Get(r, "type"), cols.Get(r, "default"), coltype, collength,
                                  cols.Get(r, "extname"));
    // A failed look-up does not stop the script: the column is written without IN. The clause is
    // also left out when the space is the table's own dbspace.
    if ((options & 2) && (base == int(TIfxType::Byte) || base == int(TIfxType::Text))) {
        TIfxRows blob;
        // The catalogue's numbers.
        if (conn.SendCmdResult("select * from sysblobs where tabid=" + id + " and colno=" + colno, blob.data, msg,
                               false) == 0) {
            const std::string space = TrimRightEx(blob.Get(1, std::size_t(0)));
            if (!space.empty() && space != dbsname)
                text += " IN " + conn.CatalogIdent(space);
        }
    }
    if (coltype & 256)
        text += " NOT NULL";
    if (coltype & 2048)
        text += " DISTINCT";
    if (version > 899 && base >= 40) {
        TIfxRows attr;
        // The catalogue's numbers.
        if (conn.SendCmdResult("select * from syscolattribs where tabid=" + id + " and colno=" + colno, attr.data, msg,
                               false) == 0) {
            std::string item = conn.CatalogIdent(colname);
            if (options & 2) {
                std::string spaces;
                // A column spread over several sbspaces has one row for each. They become one
                // list, while the extent size and the flags are taken from the first row.
                for (int a = 1; a <= attr.Count(); ++a)
                    spaces += (spaces.empty() ? "" : ",") + conn.CatalogIdent(TrimRightEx(attr.Get(a, "sbspace")));
                item += " IN (" + spaces + ")";
            }
            std::string opts;
            const std::string extent = attr.Get(1, "extentsize");
            if (!extent.empty() && extent != "-1")
                opts += "EXTENT SIZE " + extent + ",";
            const int f = std::atoi(attr.Get(1, "flags").c_str());
            if (f & 2) opts += "NO LOG,";
            if (f & 1) opts += "LOG,";
            if (f & 8) opts += "KEEP ACCESS TIME,";
            if (f & 16) opts += "NO KEEP ACCESS TIME,";
            if (f & 32) opts += "HIGH INTEG,";
            // Each option brings its own comma, and the last one is dropped: extent size 16 with
            // flags 9 (1 + 8) gives "(EXTENT SIZE 16,LOG,KEEP ACCESS TIME)".
            if (!opts.empty())
                item += " (" + opts.substr(0, opts.size() - 1) + ")";
            puts.push_back(item);
        }
    }
    text += ",\n";
}

// Must run before ReadTable writes the remaining indexes, since it marks those that are taken. A
// row of a type not handled below, such as a not-null constraint, which ColumnText has already
// written, or a key whose index is not in the list, leaves stmt empty and adds nothing.
int TIfxTableReader::ConstraintText(std::string &constraintText)
{
    // The table written by ReadTable; the constraint's parts below by CatalogIdent,
    // columnList and OwnedIdent, a check's text as the catalogue keeps it.
    const std::string alter = "ALTER TABLE " + tableName;
    for (int r = 1; r <= constraints.Count(); ++r) {
        const std::string type = constraints.Get(r, "constrtype"), cid = constraints.Get(r, "constrid");
        const std::string cname =
            " CONSTRAINT " + conn.OwnedIdent(TrimRightEx(constraints.Get(r, "owner")), constraints.Get(r, "constrname"));
        IndexRow *index = nullptr;
        for (IndexRow &row : indexes)
            if (row.name == constraints.Get(r, "idxname"))
                index = &row;
        std::string stmt;
        if (type == "C") {
            TIfxRows check;
            const int code = conn.SendCmdResult("select checktext,seqno from syschecks where constrid=" + cid +
                                                    " and type='T' order by seqno",
                                                check.data, msg, true);
            if (!IfxReadOk(code))
                return code;
            std::string checkText;
            for (int c = 1; c <= check.Count(); ++c)
                checkText += TrimRightEx(check.Get(c, std::size_t(0)));
            // The parts as said above.
            stmt = alter + " ADD CONSTRAINT CHECK " + checkText + cname;
        } else if (type == "P" && index) {
            // A named index is created first, so that the constraint shares it and its name and
            // storage are kept. A name starting with a blank was given by the server itself;
            // adding the constraint makes such an index again.
            if (!index->name.empty() && index->name[0] != ' ')
                constraintText += createIndex(*index);
            // The parts as said above.
            stmt = alter + " ADD CONSTRAINT PRIMARY KEY(" + columnList(*index, false, false) + ")" + cname;
            index->taken = true;
        } else if (type == "R" && index) {
            TIfxRows ref;
            // Finds the parent table and, through the constraint referred to, the index that holds
            // its key columns. The outer join still returns the table when that constraint is not
            // found; the target then has no column list, and the server takes the parent's primary
            // key.
            const int code = conn.SendCmdResult("select t.tabname,t.owner,r.ptabid,c.idxname,r.delrule from systables t,"
                                                "sysreferences r,OUTER(sysconstraints c) where r.constrid=" + cid +
                                                    " and t.tabid=r.ptabid and c.constrid=r.primary",
                                                ref.data, msg, false);
            if (code != 0)
                return code;
            std::string target = conn.OwnedIdent(TrimRightEx(ref.Get(1, std::size_t(1))), ref.Get(1, std::size_t(0)));
            const std::string ptabid = ref.Get(1, std::size_t(2)), pidx = ref.Get(1, std::size_t(3));
            if (!pidx.empty()) {
                TIfxRows pk;
                std::string pkSql = "select part1";
                for (int p = 2; p <= 16; ++p)
                    pkSql += ",part" + std::to_string(p);
                if (conn.SendCmdResult(pkSql + " from sysindexes where tabid=" + ptabid + " and idxname=" + IfxLiteral(pidx),
                                       pk.data, msg, false) == 0) {
                    // The member names knows this table's columns only, so the parent table gets a
                    // reader of its own.
                    TIfxColumnNames refNames(conn, ptabid, msg);
                    std::string list;
                    for (std::size_t p = 0; p < 16; ++p) {
                        const std::string v = pk.Get(1, p);
                        if (!v.empty() && v != "0")
                            list += (list.empty() ? "" : ",") + conn.CatalogIdent(refNames.Name(std::atoi(v.c_str())));
                    }
                    target += " (" + list + ")";
                }
            }
            // The parts as said above.
            stmt = alter + " ADD CONSTRAINT FOREIGN KEY(" + columnList(*index, false, false) + ") REFERENCES " + target;
            if (!ref.Get(1, std::size_t(4)).empty() && ref.Get(1, std::size_t(4))[0] == 'C')
                stmt += " ON DELETE CASCADE";
            stmt += cname;
            index->taken = true;
        } else if (type == "U" && index) {
            // The parts as said above.
            stmt = alter + " ADD CONSTRAINT UNIQUE (" + columnList(*index, false, true) + ")" + cname;
            index->taken = true;
        }
        if (!stmt.empty())
            constraintText += stmt + stateSuffix(constraints.Get(r, "state"));
    }
    return 0;
}

// A new table may give PUBLIC default rights; taking them back first leaves exactly the rights
// granted after it. Grants already in the list are added even when the read returned an error.
int TIfxTableReader::Grants(std::string &indexDdl)
{
    // The table written by ReadTable.
    indexDdl += "REVOKE ALL ON " + tableName + " FROM PUBLIC;\n";
    TStringList grants;
    const int code = conn.ReadTabKindGrants('T', tabid, grants, msg, nullptr);
    for (int i = 0; i < grants.Count(); ++i)
        indexDdl += grants[i];
    if (code != 0)
        return code;
    return 0;
}

} // namespace

// tableDdl gets the CREATE TABLE; indexDdl gets the free indexes, then the constraints, then the
// grants. An error while reading the catalogue rows leaves both texts empty, one in the
// constraints leaves only tableDdl filled, and one in the grants leaves both filled. m_cmdInfo is
// not cleared here; both forms of ReadDBTable do that.
int TVNTInformix::ReadTable(int tabid, std::uint8_t options, int extentSize, int nextSize, std::string &tableDdl,
                            std::string &indexDdl, std::string &owner, std::string &name)
{
    tableDdl.clear();
    indexDdl.clear();
    owner.clear();
    name.clear();
    TIfxTableReader reader(*this, m_cmdInfo, tabid, options);
    int code = reader.ReadHead(owner, name);
    if (code == 0)
        code = reader.ReadColumns();
    if (code == 0)
        code = reader.ReadIndexes();
    if (code == 0)
        code = reader.ReadConstraints();
    if (code != 0)
        return code;
    reader.tableName = OwnedIdent(TrimRightEx(owner), name);
    tableDdl = reader.TableText(extentSize, nextSize);
    std::string constraintText;
    if ((code = reader.ConstraintText(constraintText)) != 0)
        return code;
    for (const IndexRow &row : reader.indexes)
        if (!row.taken)
            indexDdl += reader.createIndex(row);
    indexDdl += constraintText;
    return (options & 1) ? reader.Grants(indexDdl) : 0;
}

int TVNTInformix::ReadDBTable(int id, std::uint8_t options, int extentSize, int nextSize, std::string &tableDdl,
                              std::string &indexDdl, std::string &owner, std::string &name)
{
    m_cmdInfo.clear();
    return ReadTable(id, options, extentSize, nextSize, tableDdl, indexDdl, owner, name);
}

int TVNTInformix::ReadDBTable(const std::string &name, std::uint8_t options, int extentSize, int nextSize,
                              std::string &tableDdl, std::string &indexDdl, std::string &owner)
{
    m_cmdInfo.clear();
    tableDdl.clear();
    indexDdl.clear();
    owner.clear();
    int id = 0;
    if (const int code = GetIdTab(name, std::string(), id); code != 0)
        return code;
    // The look-up can return 0 without giving an id. That is reported as no result, and ReadTable
    // is not run for table 0.
    if (id == 0)
        return ifxrc::NoResultSet;
    std::string found;
    return ReadTable(id, options, extentSize, nextSize, tableDdl, indexDdl, owner, found);
}

} // namespace vnt
