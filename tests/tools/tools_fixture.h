#pragma once
// What the tools' tests share: the program's services started once in private
// folders, the engines registered once, a connection to the private MariaDB
// server in a database of its own, and waiting on the event loop.
#include "core/VNTStringList.h"
#include "core/interfaces/IVNTConnection.h"
#include "support/test_env.h"
#include "tools/VNTGraphThread.h"

#include <QString>

class QDialog;
class QTemporaryDir;

#include <functional>
#include <optional>
#include <string>

namespace vnt {
class TVNTTreeNode;
struct TMainOptions;
class TfrmDebugger;
} // namespace vnt

namespace vnt::test {

// Starts the program's services and registers the MySQL and Informix engines;
// ends them after the last test.
void StartToolsProgramOnce();
// Runs the event loop until the condition holds; false when it did not within ms.
bool WaitFor(const std::function<bool()> &cond, int ms = 20000);

// A server definition for the private MariaDB server, a connected connection of
// it and a fresh database (dropped by Drop).
struct TMariaDbPlace {
    std::string DefName;
    std::string Database;
    Ref<IVNTConnection> Conn;
    // Another connected session on the same database.
    Ref<IVNTConnection> Other() const;
    void Drop();
};
// Empty when no private server runs.
std::optional<TMariaDbPlace> MakeMariaDbPlace(const std::string &tag);
// The same on another server (one of a test's own).
std::optional<TMariaDbPlace> MakeMariaDbPlace(const std::string &tag, const MariaDbServer &server);

// A private server of the Informix stand-in with one user, the Informix engine
// registered (once per process, ended after the last test) and a definition of
// that name on the server. False when the client library or server cannot be had.
bool MakeIfxStandInDefinition(const std::string &defName, const char *server, const char *user,
                              const char *password);
// The folder of the last stand-in server; a child process of a test given it as
// VNT_IFX_SHARED_ROOT in its environment works on that server.
std::string IfxStandInRoot();
// A further user on the server of the last MakeIfxStandInDefinition, and a
// definition of that name for it.
bool AddIfxStandInUser(const std::string &defName, const char *server, const char *user, const char *password);

// A query's rows, each as its values right-trimmed and joined by "|"; a failing
// query fails the test.
std::vector<std::string> CatalogueRows(IVNTConnection &c, const std::string &sql);

// Main-window options whose settings file in `dir` lists the program's server
// definitions (no definitions dialog at the first showing); false when the file
// cannot be written.
bool MainOptionsIn(const QTemporaryDir &dir, TMainOptions &options);

// Steps a halted debugger until its marked line moved `moves` times (twice as
// many steps at the most); the lines it stood on, the first included. Each halt
// is a new step with the current-line mark on its line.
std::vector<int> StepLines(TfrmDebugger &w, int moves);

// One graph's prepared formulas run on a server: the value, the maximum (the
// fixed one without a formula), and whether either failed to compile or run.
struct TFormulaRow {
    std::string Graph;
    double Value = 0;
    double Max = 0;
    bool Failed = false;
};
// Runs every bundle's formulas with `status` as current and previous values and
// prints the table (graph, value, maximum).
std::vector<TFormulaRow> EvaluateFormulas(const TGraphBundles &bundles, const TStringList &status,
                                          IVNTConnection *conn);

// A settings file in `dir` with the default settings and the definitions known
// now, for a main window to read; its path.
std::string WriteProgramSettings(const QString &dir);
// The child of a navigator node with that caption, or null.
TVNTTreeNode *ChildCaptioned(TVNTTreeNode *node, const std::string &caption);

// The value in the first row of a query's result (columns from 0); empty when the
// query fails or gives no row.
std::string FirstValue(IVNTConnection &c, const std::string &sql, int column = 0);

// An Informix stand-in session `c` leaves `database` (for sysmaster) and comes
// back, so that what it left uncommitted is gone; then a new session of its
// definition in `database`, to read what stands. Null when either fails.
Ref<IVNTConnection> LeaveAndFreshSession(IVNTConnection &c, const std::string &database);

// The line (from 1) of the first line of a text that holds `part`; 0 when none does.
int LineOf(const std::string &text, const std::string &part);
// The cursor loop of the MySQL debugging procedures: adds the values of `numbers`
// up to p_limit into `total`; v_done, v_val and the cursor cur are declared by the
// procedure.
std::string SumCursorLoop(const std::string &total);

// Answers the filter dialog with one row (column, operation, value) and OK.
std::function<int(QDialog &)> FilterAnswer(const char *column, const char *operation, const char *value);

} // namespace vnt::test
