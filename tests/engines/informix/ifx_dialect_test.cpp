// The Informix dialect: its rules for names, owners, literals and qualified
// names, and the round trip of a table of names and values through the
// stand-in, judged by its catalogue and the values it reads back.
#include "ifx_engine_fixture.h"

#include "core/interfaces/IVNTDialect.h"
#include "engines/informix/connection/VNTIfxLib.h"
#include "engines/informix/dialect/VNTIfxDialect.h"

using namespace vnt;
using namespace vnt::test;

namespace ifx_dialect_test {

TIfxDialect delimited() { return TIfxDialect(TIfxMode::FromDelimIdent("y")); }

TEST(IfxDialect, NamesAreQuotedOnlyUnderDelimidentAndRefusedWithoutIt)
{
    struct Case {
        const char *name;
        const char *plain;     // without DELIMIDENT
        const char *delimited; // under DELIMIDENT
    } cases[] = {
        {"stock", "stock", "stock"},
        {"gr\xC3\xB6\xC3\x9F" "e", "gr\xC3\xB6\xC3\x9F" "e", "gr\xC3\xB6\xC3\x9F" "e"},
        {"stock_1$", "stock_1$", "stock_1$"},
        {"Stock", "Stock", "\"Stock\""}, // bare, the server would read "stock"
        {"a b", "", "\"a b\""},
        {"a\"b", "", "\"a\"\"b\""},
        {"it's", "", "\"it's\""},
        {"a.b", "", "\"a.b\""},
        {"1st", "", "\"1st\""},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TIfxDialect().Ident(c.name), c.plain);
        EXPECT_EQ(delimited().Ident(c.name), c.delimited);
    }
    EXPECT_EQ(delimited().QuoteIdent("stock"), "\"stock\"");
    EXPECT_EQ(TIfxDialect().QuoteIdent("stock"), "stock");
    EXPECT_FALSE(TIfxMode::FromDelimIdent("").delimIdent);
    EXPECT_FALSE(TIfxMode::FromDelimIdent("n").delimIdent);
    EXPECT_FALSE(TIfxMode::FromDelimIdent(nullptr).delimIdent);
}

TEST(IfxDialect, QualifiedNamesAreBuiltAndTakenApartAsTheServerReadsThem)
{
    const TIfxDialect d;
    EXPECT_EQ(d.QualifiedIdent({"ol", "stores", "Joe Q", "stock"}), "stores@ol:'Joe Q'.stock");
    EXPECT_EQ(d.QualifiedIdent({"", "stores", "", "stock"}), "stores:stock");
    EXPECT_EQ(d.QualifiedIdent({"", "", "o'k", "stock"}), "'o''k'.stock");
    EXPECT_EQ(d.QualifiedIdent({"ol", "", "", "stock"}), "") << "a server needs its database";
    EXPECT_EQ(d.QualifiedIdent({"", "", "", "a b"}), "");

    struct Case {
        const char *text;
        bool plain, delimited; // read without, under DELIMIDENT
        TSqlName name;
    } cases[] = {
        {"stock", true, true, {"", "", "", "stock"}},
        {"'joe'.stock", true, true, {"", "", "joe", "stock"}},
        {"\"Joe Q\".stock", true, true, {"", "", "Joe Q", "stock"}},
        {"'o''k'.stock", true, true, {"", "", "o'k", "stock"}},
        {"stores:informix.stock", true, true, {"", "stores", "informix", "stock"}},
        {"stores@ol:'joe'.stock", true, true, {"ol", "stores", "joe", "stock"}},
        {"stores@ol:stock", true, true, {"ol", "stores", "", "stock"}},
        {"'joe'.\"a b\"", false, true, {"", "", "joe", "a b"}},
        {"\"a\"\"b\"", false, true, {"", "", "", "a\"b"}},
        {"'joe'.'stock'", false, false, {}},
        {"'joe'. stock", false, false, {}},
        {"a.b.c", false, false, {}},
        {"stores@ol", false, false, {}},
        {"'joe", false, false, {}},
        {"", false, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        for (const bool delim : {false, true}) {
            TSqlName n;
            const bool ok = (delim ? delimited() : TIfxDialect()).SplitQualified(c.text, n);
            EXPECT_EQ(ok, delim ? c.delimited : c.plain) << "delimident " << delim;
            if (ok) {
                EXPECT_EQ(n.Server, c.name.Server);
                EXPECT_EQ(n.Database, c.name.Database);
                EXPECT_EQ(n.Owner, c.name.Owner);
                EXPECT_EQ(n.Name, c.name.Name);
            }
        }
    }
    // Held already qualified: not quoted twice.
    EXPECT_EQ(d.ObjectIdent("'joe'.stock"), "'joe'.stock");
    EXPECT_EQ(delimited().ObjectIdent("a b"), "\"a b\"");
    EXPECT_EQ(d.ObjectIdent("a b"), "");
}

TEST(IfxDialect, LiteralsAndStatements)
{
    std::string v;
    EXPECT_EQ(TIfxDialect::QuoteLiteral("it's a\\b \"q\""), "'it''s a\\b \"q\"'");
    EXPECT_TRUE(TIfxDialect().UnquoteLiteral("\"a\"\"b\"", v));
    EXPECT_EQ(v, "a\"b");
    EXPECT_FALSE(delimited().UnquoteLiteral("\"a\"", v)) << "a name under DELIMIDENT";
    EXPECT_TRUE(delimited().UnquoteLiteral("'a''b\\'", v));
    EXPECT_EQ(v, "a'b\\");

    const TIfxDialect d;
    EXPECT_EQ(d.CreateDatabaseStatement("stores", "datadbs", 3), "create database stores in datadbs with log mode ansi");
    EXPECT_EQ(d.CreateDatabaseStatement("my db", "", 0), "") << "refused, not sent bare";
    EXPECT_EQ(delimited().DropDatabaseStatement("my db"), "drop database \"my db\"");
    EXPECT_EQ(d.RenameTableStatement({"", "", "joe", "t"}, "t_old"), "RENAME TABLE 'joe'.t TO t_old");
    EXPECT_EQ(d.GrantStatement("select", {"", "", "joe", "t"}, {"alice", "public", "O'Neil"}, true, "joe"),
              "grant select on 'joe'.t to 'alice',public,'O''Neil' WITH GRANT OPTION AS 'joe'");
    EXPECT_EQ(d.RevokeStatement("CONNECT", {}, {"Mixed"}), "revoke CONNECT from 'Mixed'");
    EXPECT_EQ(TIfxDialect::UserIdent("alice_2"), "alice_2");
    EXPECT_EQ(TIfxDialect::UserIdent("Alice"), "'Alice'") << "bare, the server would downshift it";
    EXPECT_EQ(TIfxDialect::UserIdent("j.doe"), "'j.doe'");
}

class IfxDialectRoundTrip : public IfxEngineTest {
protected:
    // DELIMIDENT in the client environment, which the session's dialect and the
    // stand-in read statement by statement; off again at the end.
    static void DelimIdent(bool on) { IfxApi()->ifx_putenv(on ? "DELIMIDENT=y" : "DELIMIDENT="); }
    void TearDown() override
    {
        DelimIdent(false);
        IfxEngineTest::TearDown();
    }
};

// Names and values through the engine's session, without and with DELIMIDENT:
// what the dialect carries reaches the catalogue as written, what it cannot
// carry is refused before anything is sent, and every value reads back byte for
// byte (single quotes are a literal in either mode).
TEST_F(IfxDialectRoundTrip, NamesAndValuesRoundTripThroughTheStandIn)
{
    const std::string long64(64, 'n');
    const struct {
        std::string name;
        bool plain, delimited;   // carried without, under DELIMIDENT
        std::string bare = {};   // where the server keeps a bare name in lower case: that
    } names[] = {
        {"kunde", true, true},
        {"gr\xC3\xB6\xC3\x9F" "e", true, true},
        {"k_1$", true, true},
        {long64, true, true},
        {"order", true, true},
        {"Gro\xC3\x9F Kunde", false, true},
        {"a b", false, true},
        {"a'b", false, true},
        {"a\"b", false, true},
        {"a\\b", false, true},
        {"a.b", false, true},
        {"select", true, true},
        // No lower-case twin: the stand-in's tables are SQLite's, whose names
        // ignore case.
        {"Lager", true, true, "lager"},
        {"", false, false},
    };
    for (const bool delim : {false, true}) {
        SCOPED_TRACE(delim ? "DELIMIDENT" : "without DELIMIDENT");
        // A database of its own each round (the connect puts DELIMIDENT off).
        Ref<TVNTInformix> c = Connected();
        DelimIdent(delim);
        Ref<IVNTDialect> dialect = Ref<IVNTConnection>(c.get()).query<IVNTDialect>();
        ASSERT_TRUE(dialect);
        for (const auto &n : names) {
            SCOPED_TRACE(n.name);
            const bool carried = delim ? n.delimited : n.plain;
            const std::string table = dialect->QualifiedIdent({"", "", kIfxUser, n.name});
            const std::string column = dialect->Ident(n.name);
            ASSERT_EQ(!table.empty() && !column.empty(), carried) << table;
            if (!carried)
                continue;
            Exec(c.get(), "create table " + table + " (" + column + " integer)");
            const std::string stored = !delim && !n.bare.empty() ? n.bare : n.name;
            const auto rows = RowsOf(c.get(), "select t.tabname, c.colname from systables t, syscolumns c where "
                                              "c.tabid=t.tabid and t.tabname=" + dialect->QuoteLiteral(stored));
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0], stored + "|" + stored);
        }

        Exec(c.get(), "create table vals (id integer, v varchar(200))");
        const std::string values[] = {"it's", "\"q\"", "`b`", "back\\slash\\", "two  blanks ",
                                      "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", "", "a.b", "'; drop table vals; --"};
        int id = 0;
        for (const std::string &v : values)
            Exec(c.get(), "insert into vals values (" + std::to_string(++id) + ", " + dialect->QuoteLiteral(v) + ")");
        Exec(c.get(), "insert into vals values (0, NULL)");
        id = 0;
        for (const std::string &v : values) {
            SCOPED_TRACE(v);
            const auto rows = RowsOf(c.get(), "select v from vals where id=" + std::to_string(++id));
            ASSERT_EQ(rows.size(), 1u);
            // The stand-in reads '' into a VARCHAR as it stands; CHAR would pad.
            EXPECT_EQ(rows[0], v);
            std::string back;
            ASSERT_TRUE(dialect->UnquoteLiteral(dialect->QuoteLiteral(v), back));
            EXPECT_EQ(back, v);
        }
        EXPECT_EQ(RowsOf(c.get(), "select count(*) from vals where v is null"), std::vector<std::string>{"1"});
    }
}

} // namespace ifx_dialect_test
