// What a left restore journal may act on: each kept text must make the object
// its step names, read as the server reads names (blanks, line breaks and
// comments around a qualifier's dot, ANSI quotes), each grant grant on that
// object alone, each key add its own key; and a trigger made again takes its
// place in its table's firing order. A marker is read whole or refused with
// its line.
#include "engines/mysql/backup/VNTMySqlRestoreJournal.h"
#include "engines/mysql/backup/VNTMySqlRestorePlan.h"
#include "engines/mysql/parser/VNTMySqlScan.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

using namespace vnt::mybackup;

namespace {

TKeptObject object(const std::string &kind, const std::string &name, const std::string &text,
                   const std::string &table = {}, const std::string &sqlMode = {})
{
    TKeptObject k;
    k.kind = kind;
    k.database = "d1";
    k.name = name;
    k.table = table;
    k.text = text;
    k.sqlMode = sqlMode;
    return k;
}

// The lines of `text`, each with its line feed.
std::vector<std::string> markerLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line + "\n");
    return lines;
}

} // namespace

TEST(MySqlRestoreJournal, AKeptTextMakesOnlyTheObjectItsStepNames)
{
    struct Case {
        const char *what;
        TKeptObject k;
        bool makes;
    };
    const std::string trg = " BEFORE INSERT ON t FOR EACH ROW SET NEW.v = 1";
    const std::vector<Case> cases = {
        {"a trigger as SHOW CREATE writes it", object("TRIGGER", "t_bi", "CREATE DEFINER=`root`@`localhost` TRIGGER t_bi" + trg, "t"), true},
        {"qualified with its own database", object("TRIGGER", "t_bi", "CREATE TRIGGER `d1`.`t_bi` BEFORE INSERT ON `d1`.t FOR EACH ROW SET NEW.v = 1", "t"), true},
        {"another database, a blank before the dot", object("TRIGGER", "t_bi", "CREATE TRIGGER `o1` .`t_bi`" + trg, "t"), false},
        {"another database, a blank after the dot", object("TRIGGER", "t_bi", "CREATE TRIGGER `o1`. `t_bi`" + trg, "t"), false},
        {"another database, a line break", object("TRIGGER", "t_bi", "CREATE TRIGGER `o1`\n.`t_bi`" + trg, "t"), false},
        {"another database, a comment", object("TRIGGER", "t_bi", "CREATE TRIGGER `o1`/**/.`t_bi`" + trg, "t"), false},
        {"the table of another database", object("TRIGGER", "t_bi", "CREATE TRIGGER t_bi BEFORE INSERT ON o1 . t FOR EACH ROW SET NEW.v = 1", "t"), false},
        {"another table", object("TRIGGER", "t_bi", "CREATE TRIGGER t_bi BEFORE INSERT ON u FOR EACH ROW SET NEW.v = 1", "t"), false},
        {"another name", object("TRIGGER", "t_bi", "CREATE TRIGGER t_bx" + trg, "t"), false},
        {"ANSI quotes name another database", object("VIEW", "v", "CREATE VIEW \"o1\".\"v\" AS SELECT 1", {}, "ANSI_QUOTES"), false},
        {"ANSI quotes, its own", object("VIEW", "v", "CREATE VIEW \"v\" AS SELECT 1", {}, "ANSI_QUOTES"), true},
        {"a view as SHOW CREATE writes it", object("VIEW", "v", "CREATE ALGORITHM=UNDEFINED DEFINER=`root`@`localhost` SQL SECURITY DEFINER VIEW `v` AS select 1 AS `1`"), true},
        {"another kind", object("VIEW", "v", "CREATE PROCEDURE `v`() SELECT 1"), false},
        {"a versioned comment", object("PROCEDURE", "p", "CREATE /*!50003 PROCEDURE `o1`.`p`() SELECT 1 */"), false},
        {"a function", object("FUNCTION", "f", "CREATE DEFINER=`root`@`%` FUNCTION `f`(x int) RETURNS int(11) RETURN x"), true},
        {"an event", object("EVENT", "e", "CREATE DEFINER=`root`@`localhost` EVENT `e` ON SCHEDULE EVERY 1 HOUR DO SELECT 1"), true},
        {"not a create", object("VIEW", "v", "DROP DATABASE o1"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MakesObject(c.k), c.makes) << c.what;
}

TEST(MySqlRestoreJournal, AKeptGrantGrantsOnItsObjectAloneAndAKeyAddsItsOwnKey)
{
    const TKeptObject p = object("PROCEDURE", "p", "CREATE PROCEDURE `p`() SELECT 1");
    const TKeptObject v = object("VIEW", "v", "CREATE VIEW `v` AS SELECT 1 AS c");
    struct Case {
        const char *what;
        const TKeptObject &k;
        std::string grant;
        bool ok;
    };
    const std::vector<Case> grants = {
        {"execute on the routine", p, "GRANT EXECUTE, ALTER ROUTINE ON PROCEDURE `d1`.`p` TO 'u'@'%' WITH GRANT OPTION", true},
        {"a column right on the view", v, "GRANT SELECT (`c`), SHOW VIEW ON `d1`.`v` TO 'u'@'h'", true},
        {"a global right", p, "GRANT SUPER ON *.* TO 'u'@'%'", false},
        {"another routine", p, "GRANT EXECUTE ON PROCEDURE `d1`.`q` TO 'u'@'%'", false},
        {"another database", p, "GRANT EXECUTE ON PROCEDURE `o1`.`p` TO 'u'@'%'", false},
        {"a password", p, "GRANT EXECUTE ON PROCEDURE `d1`.`p` TO 'u'@'%' IDENTIFIED BY 'x'", false},
        {"a second account", p, "GRANT EXECUTE ON PROCEDURE `d1`.`p` TO 'u'@'%', 'w'@'%'", false},
        {"a role", p, "GRANT r_dba TO 'u'@'%'", false},
    };
    for (const Case &c : grants)
        EXPECT_EQ(GrantsOnObject(c.k, c.grant), c.ok) << c.what;

    TKeptObject key;
    key.kind = "FOREIGN KEY";
    key.database = "d2";
    key.table = "c2";
    key.name = "fk_c2";
    const std::vector<std::pair<std::string, bool>> keys = {
        {"ALTER TABLE `d2`.`c2` ADD CONSTRAINT `fk_c2` FOREIGN KEY (`p`) REFERENCES `d1`.`big` (`id`) ON DELETE CASCADE", true},
        {"ALTER TABLE `d2`.`c2` ADD CONSTRAINT `fk_c2` FOREIGN KEY (`p`) REFERENCES `o1`.`big` (`id`)", false},
        {"ALTER TABLE `d2`.`c3` ADD CONSTRAINT `fk_c2` FOREIGN KEY (`p`) REFERENCES `d1`.`big` (`id`)", false},
        {"ALTER TABLE `d2`.`c2` ADD CONSTRAINT `fk_c2` FOREIGN KEY (`p`) REFERENCES `d1`.`big` (`id`), DROP COLUMN x", false},
    };
    for (const auto &[text, ok] : keys)
        EXPECT_EQ(AddsKey(key, text, {"d1"}), ok) << text;
}

TEST(MySqlRestoreJournal, AStatementKeptForAfterTheSwapChangesTheTargetAlone)
{
    using namespace vnt::mysqlscan;
    struct Case {
        int kind;
        std::string text;
        bool ok;
    };
    const std::vector<Case> cases = {
        {kCreateTrigger, "CREATE TRIGGER t_bi BEFORE INSERT ON t FOR EACH ROW SET NEW.v = 1", true},
        {kCreateTrigger, "CREATE TRIGGER `d1`.t_bi BEFORE INSERT ON `d1`.t FOR EACH ROW SET NEW.v = 1", true},
        {kCreateTrigger, "CREATE TRIGGER `o1` /**/ . t_bi BEFORE INSERT ON o1.t FOR EACH ROW SET NEW.v = 1", false},
        {kCreateView, "CREATE VIEW `o1`.`v` AS SELECT 1", false},
        {kDropView, "DROP VIEW `d1`.`v`", true},
        {kDropView, "DROP VIEW `d1`.`v`, `o1`.`w`", false},
        {0, "GRANT SELECT ON `d1`.* TO 'u'@'%'", true},
        {0, "GRANT SELECT ON `o1`.* TO 'u'@'%'", false},
        {0, "ALTER DATABASE `o1` CHARACTER SET latin1", false},
        {kSet, "/*!40101 SET NAMES utf8mb4 */", true},
        {0, "INSERT INTO `o1`.t VALUES (1)", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LaterActsOn(std::to_string(c.kind), c.text, "d1"), c.ok) << c.text;
    EXPECT_FALSE(LaterActsOn("CREATE", "CREATE VIEW `v` AS SELECT 1", "d1"));
}

TEST(MySqlRestoreJournal, ATriggerMadeAgainTakesItsPlaceInTheFiringOrder)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"CREATE TRIGGER a BEFORE INSERT ON t FOR EACH ROW SET NEW.v = 1",
         "CREATE TRIGGER a BEFORE INSERT ON t FOR EACH ROW PRECEDES `b` SET NEW.v = 1"},
        {"CREATE TRIGGER a BEFORE INSERT ON t FOR /* x */ EACH\nROW FOLLOWS c SET NEW.v = 1",
         "CREATE TRIGGER a BEFORE INSERT ON t FOR /* x */ EACH\nROW PRECEDES `b` SET NEW.v = 1"},
        {"CREATE TRIGGER a BEFORE INSERT ON t FOR EACH ROW BEGIN SET @s = 'FOR EACH ROW'; END",
         "CREATE TRIGGER a BEFORE INSERT ON t FOR EACH ROW PRECEDES `b` BEGIN SET @s = 'FOR EACH ROW'; END"},
    };
    for (const auto &[text, placed] : cases)
        EXPECT_EQ(PlacedTriggerText(text, {}, "PRECEDES", "b"), placed);
}

// What the writer wrote is read back whole (the server's identity, what the
// run made in its scratch, the tables a witness and a rename know by
// identity); a line the reader does not know, an empty line (named by its
// number), a step or mark out of its place, a pair of the wrong size, a
// rename that does not know each of its tables, a run its file name does not
// carry, a head line after the steps or another version refuses the marker
// with that line. A last line a kill cut short was never begun and is left
// out; a marker of a version before is read for its names only.
TEST(MySqlRestoreJournal, AMarkerIsReadWholeOrRefusedWithItsLine)
{
    QStandardPaths::setTestModeEnabled(true);
    const std::string run = "00000000feedbeef", aside = std::string(vnt::myrestore::kAsidePrefix) + run;
    TRestoreMarkerInfo info;
    info.run = run;
    info.server = "host:3306";
    info.database = "d1";
    info.started = "2026-01-01T00:00:00Z";
    info.scratch = std::string(vnt::myrestore::kScratchPrefix) + run;
    info.aside = aside;
    TJournalStep witness, made, drop, rename;
    witness.op = "witness";
    witness.object.database = "d1";
    witness.tables = {{"t", "innodb:17"}, {"u", "MyISAM@2026-01-01 00:00:00"}};
    made.op = "aside";
    made.done = true;
    drop.op = "drop";
    drop.object = object("VIEW", "v1", "CREATE VIEW `v1` AS SELECT 1");
    drop.object.grants = {"GRANT SELECT ON `d1`.`v1` TO 'u'@'%'"};
    drop.done = true;
    rename.op = "rename";
    rename.renames = {{"d1", "t", aside, "t"}, {"d1", "u", aside, "u"}};
    rename.identities = {"innodb:17", "MyISAM@2026-01-01 00:00:00"};
    info.steps = {witness, made, drop, rename};
    info.identity = "uid:abc|/data/";
    info.made = {{"TABLE", "t"}, {"VIEW", "v1"}};
    std::string path, text;
    {
        TRestoreMarker marker;
        ASSERT_TRUE(marker.Write(info)) << marker.Error();
        path = marker.Path();
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::vector<std::string> lines = markerLines(text);
    ASSERT_EQ(lines.front(), "version=" + std::to_string(kJournalVersion) + "\n");
    const std::string renameLine = lines[lines.size() - 3];
    ASSERT_TRUE(renameLine.starts_with("step=3\t"));
    // The rename's second pair without its last name.
    std::string shortPair = renameLine;
    shortPair.erase(shortPair.rfind("\\\\n"), shortPair.find('\t', shortPair.rfind("\\\\n")) - shortPair.rfind("\\\\n"));
    // The rename with the identity of its second table left out.
    std::string oneIdentity = renameLine;
    oneIdentity.erase(oneIdentity.find("\\nMyISAM@"), std::string("\\nMyISAM@2026-01-01 00:00:00").size());

    struct Case {
        const char *what;
        std::function<std::string()> text;
        int version;
        std::string refused; // the start of the line named
        size_t steps;
        int refusedLine = 0; // the line named by its number (one without text)
    };
    const std::vector<Case> cases = {
        {"as written", [&] { return text; }, kJournalVersion, "", 4},
        {"a last line cut short", [&] { return text + "step=4\tdrop"; }, kJournalVersion, "", 4},
        {"a line without a key", [&] { return text + "noequals\n"; }, -1, "noequals", 4},
        {"an empty line", [&] { return text + "\n"; }, -1, "", 4, int(lines.size()) + 1},
        {"an unknown key", [&] { return text + "colour=blue\n"; }, -1, "colour=blue", 4},
        {"a mark past the steps", [&] { return text + "done=4\n"; }, -1, "done=4", 4},
        // A reader that skips a marker by its head must find it naming the same.
        {"a head line among the steps", [&] { return text + "database=d2\n"; }, -1, "database=d2", 4},
        {"a mark not in its plain form", [&] { return text + "done=02\n"; }, -1, "done=02", 4},
        {"a step a field short", [&] { return text + "step=4\tdrop\t0\n"; }, -1, "step=4\tdrop\t0", 4},
        {"a step out of its place", [&] { return text + renameLine; }, -1, "step=3\trename", 4},
        {"a pair of three names",
         [&] {
             std::string t = text;
             return t.replace(t.find(renameLine), renameLine.size(), shortPair);
         },
         -1, "step=3\trename", 4},
        {"a rename that knows one of its two tables",
         [&] {
             std::string t = text;
             return t.replace(t.find(renameLine), renameLine.size(), oneIdentity);
         },
         -1, "step=3\trename", 4},
        {"a made line of three fields", [&] { return text + "made=TABLE\tt\tx\n"; }, -1, "made=TABLE", 4},
        {"a run its file name does not carry",
         [&] {
             std::string t = text;
             return t.replace(t.find("run=" + run), 4 + run.size(), "run=00000000feedbee0");
         },
         -1, "run=00000000feedbee0", 4},
        {"a version of its own", [&] { return "version=9\n" + text.substr(lines.front().size()); }, -1, "version=9", 4},
        // Known by name alone: read for its names, never acted on.
        {"the version that knew its server by the definition's text",
         [&] { return "version=2\n" + text.substr(lines.front().size()) + "colour=blue\n"; }, kJournalVersionByName, "", 0},
        {"the version before", [&] { return text.substr(lines.front().size()) + "colour=blue\n"; }, 0, "", 0},
    };
    for (const Case &c : cases) {
        const TRestoreMarkerInfo read = ReadRestoreMarker(c.text(), path);
        EXPECT_EQ(read.version, c.version) << c.what;
        EXPECT_TRUE(c.refused.empty() ? read.refused.empty() : read.refused.starts_with(c.refused))
            << c.what << ": " << read.refused;
        if (c.refusedLine) {
            EXPECT_EQ(read.refusedLine, c.refusedLine) << c.what;
        }
        EXPECT_EQ(read.steps.size(), c.steps) << c.what;
        EXPECT_EQ(read.database, "d1") << c.what;
    }
    const TRestoreMarkerInfo whole = ReadRestoreMarker(text, path);
    ASSERT_EQ(whole.steps.size(), 4u);
    EXPECT_EQ(whole.identity, info.identity);
    EXPECT_EQ(whole.made, info.made);
    EXPECT_EQ(whole.steps[0].tables, witness.tables);
    EXPECT_TRUE(whole.steps[2].done);
    EXPECT_FALSE(whole.steps[3].done);
    EXPECT_EQ(whole.steps[2].object.grants, drop.object.grants);
    EXPECT_EQ(whole.steps[3].renames, rename.renames);
    EXPECT_EQ(whole.steps[3].identities, rename.identities);
}

// A marker is told by its head: one whose head the caller turns down (another
// server's, however long its journal) is left out, read no further than its
// head; the others are read whole. A marker of the version before, whose
// head is not known to stand alone, is always read whole.
TEST(MySqlRestoreJournal, ALeftMarkerTurnedDownByItsHeadIsNotReadFurther)
{
    QStandardPaths::setTestModeEnabled(true);
    std::vector<std::string> paths;
    auto write = [&](const std::string &run, const std::string &identity, size_t steps) {
        TRestoreMarkerInfo info;
        info.run = run;
        info.server = "host:3306";
        info.identity = identity;
        info.database = "d1";
        info.started = "2026-01-01T00:00:00Z";
        info.changes = std::string(20000, 'c'); // a head longer than one read
        for (size_t i = 0; i < steps; ++i) {
            TJournalStep drop;
            drop.op = "drop";
            drop.object = object("VIEW", "v" + std::to_string(i), "CREATE VIEW `v" + std::to_string(i) + "` AS SELECT 1");
            info.steps.push_back(drop);
        }
        TRestoreMarker marker;
        EXPECT_TRUE(marker.Write(info)) << marker.Error();
        const std::string path = marker.Path();
        marker.Keep();
        return paths.emplace_back(path);
    };
    const std::string ours = write("00000000aaaa0001", "uid:ours|/data/", 3),
                      other = write("00000000aaaa0002", "uid:other|/data/", 5000);
    // The version before: its head is read with the rest.
    const std::string older = paths.emplace_back(RestoreMarkerFolder() + "restore-00000000aaaa0003-oldver.marker");
    {
        std::ifstream in(other, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(older, std::ios::binary) << "version=2\n" << text.substr(text.find('\n') + 1);
    }
    std::map<std::string, size_t> heads; // path -> steps its head held
    const auto left = LeftRestoreMarkers([&](const TRestoreMarkerInfo &head) {
        heads[head.path] = head.steps.size();
        EXPECT_EQ(head.database, "d1");
        EXPECT_EQ(head.changes.size(), 20000u);
        return head.identity != "uid:other|/data/";
    });
    std::map<std::string, size_t> listed;
    for (const auto &m : left)
        if (std::find(paths.begin(), paths.end(), m.path) != paths.end())
            listed[m.path] = m.steps.size();
    EXPECT_EQ(heads, (std::map<std::string, size_t>{{ours, 0}, {other, 0}}));
    EXPECT_EQ(listed, (std::map<std::string, size_t>{{ours, 3}, {older, 0}}));
    // Without the caller's word every marker is read whole.
    listed.clear();
    for (const auto &m : LeftRestoreMarkers())
        if (std::find(paths.begin(), paths.end(), m.path) != paths.end())
            listed[m.path] = m.steps.size();
    EXPECT_EQ(listed, (std::map<std::string, size_t>{{ours, 3}, {other, 5000}, {older, 0}}));
    for (const auto &p : paths)
        std::remove(p.c_str());
}

// An object the run makes in the target is known by the print its mark
// carries, a dropped one by the print its step kept; the database's options
// come back only as two of the server's plain names. A print mark of no make
// step, a make step of another database or kind, and options that are not
// plain names refuse the journal.
TEST(MySqlRestoreJournal, AnObjectMadeInTheTargetIsKnownByThePrintItsMarkCarries)
{
    QStandardPaths::setTestModeEnabled(true);
    const std::string run = "00000000feedcafe";
    auto info = [&](const std::vector<TJournalStep> &steps) {
        TRestoreMarkerInfo i;
        i.run = run;
        i.server = "host:3306";
        i.identity = "uid:abc|/data/";
        i.database = "d1";
        i.started = "2026-01-01T00:00:00Z";
        i.scratch = std::string(vnt::myrestore::kScratchPrefix) + run;
        i.steps = steps;
        return i;
    };
    TJournalStep drop, options, make;
    drop.op = "drop";
    drop.object = object("VIEW", "v1", "CREATE VIEW `v1` AS SELECT 1");
    drop.print = "0123456789abcdef0123456789abcdef";
    options.op = "dbopts";
    options.object.database = "d1";
    options.object.charset = "utf8mb4";
    options.object.collation = "utf8mb4_general_ci";
    make.op = "make";
    make.object = object("VIEW", "v1", "");
    make.forward = "CREATE VIEW `v1` AS SELECT 2";
    // The marker's text and path, with `marks` (print lines) appended by the run.
    auto written = [&](const std::vector<TJournalStep> &steps, const std::function<void(TRestoreMarker &)> &marks) {
        TRestoreMarker marker;
        EXPECT_TRUE(marker.Write(info(steps))) << marker.Error();
        if (marks)
            marks(marker);
        std::ifstream in(marker.Path(), std::ios::binary);
        return std::pair<std::string, std::string>{std::string(std::istreambuf_iterator<char>(in), {}), marker.Path()};
    };
    const std::string print = "fedcba9876543210fedcba9876543210";
    const auto [text, path] = written({drop, options, make}, [&](TRestoreMarker &m) { m.Printed(2, print); });
    const TRestoreMarkerInfo read = ReadRestoreMarker(text, path);
    ASSERT_EQ(read.version, kJournalVersion) << read.refused;
    ASSERT_EQ(read.steps.size(), 3u);
    EXPECT_EQ(read.steps[0].print, drop.print);
    EXPECT_TRUE(read.steps[0].identities.empty());
    EXPECT_EQ(read.steps[1].object.collation, "utf8mb4_general_ci");
    EXPECT_EQ(read.steps[2].print, print);
    EXPECT_TRUE(read.steps[2].done);

    auto with = [](TJournalStep s, const std::function<void(TJournalStep &)> &change) {
        change(s);
        return s;
    };
    struct Case {
        const char *what;
        std::vector<TJournalStep> steps;
        std::function<void(TRestoreMarker &)> marks;
    };
    const std::vector<Case> refused = {
        {"a print mark of a drop step", {drop, make}, [&](TRestoreMarker &m) { m.Printed(0, print); }},
        {"a print mark past the steps", {drop, make}, [&](TRestoreMarker &m) { m.Printed(2, print); }},
        {"a make step of another database",
         {with(make, [](TJournalStep &s) { s.object.database = "d2"; })}, {}},
        {"a make step of an event", {with(make, [](TJournalStep &s) { s.object.kind = "EVENT"; })}, {}},
        {"a trigger's make step without its table", {with(make, [](TJournalStep &s) { s.object.kind = "TRIGGER"; })}, {}},
        {"options with more than a name",
         {with(options, [](TJournalStep &s) { s.object.collation = "latin1_bin; DROP DATABASE d1"; })}, {}},
        {"an undoing's drop of another database", {with(make, [](TJournalStep &s) {
             s.op = "unmake";
             s.object.database = "mysql";
         })},
         {}},
    };
    for (const Case &c : refused) {
        const auto [t, p] = written(c.steps, c.marks);
        const TRestoreMarkerInfo r = ReadRestoreMarker(t, p);
        EXPECT_EQ(r.version, -1) << c.what;
        EXPECT_FALSE(r.refused.empty()) << c.what;
    }
}
