// The tracking procedure a debug version calls before each statement: its
// registration with the repository, the stop test, the step wait and the end of
// the routine, written for procedures, functions and triggers.
#include "engines/informix/debug/VNTIfxDebugProc.h"

#include <algorithm>

namespace vnt {

namespace {

constexpr const char *kTrackCrLf = "\r\n";

// Equal but for the case of the letters a to z.
bool trackSameWord(std::string_view a, std::string_view b)
{
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return up(x) == up(y); });
}

// Lines with their indentation, each ending in CR LF.
class Lines {
public:
    Lines &operator()(int indent, const std::string &text)
    {
        m_text.append(static_cast<std::size_t>(indent), ' ');
        m_text += text;
        m_text += kTrackCrLf;
        return *this;
    }
    std::string Take() { return std::move(m_text); }

private:
    std::string m_text;
};

// The debugger's session is gone (its program was killed): nothing would ever
// release the routine, which goes on as the original would.
std::string DebuggerGone()
{
    return "(SELECT COUNT(*) FROM sysmaster:\"informix\".syssessions WHERE sid=dbgv_6)=0";
}

// The waits at the end of a routine and the clean-up of a session that ended.
void EndWait(Lines &l, int indent)
{
    l(indent, "WHILE 1=1");
    l(indent + 2, "IF (SELECT COUNT(*) FROM vnt_tab1 WHERE feld_1=dbgv_6 AND feld_2 IS NULL AND feld_3=\"U\")=0 THEN");
    l(indent + 4, "EXIT WHILE;");
    l(indent + 2, "END IF;");
    l(indent + 2, "IF (SELECT COUNT(*) FROM vnt_tab1 WHERE feld_1=dbgv_6 AND feld_2=dbgv_7 AND feld_3=\"D\")=0 THEN");
    l(indent + 4, "EXIT WHILE;");
    l(indent + 2, "END IF;");
    l(indent + 2, "IF " + DebuggerGone() + " THEN");
    l(indent + 4, "EXIT WHILE;");
    l(indent + 2, "END IF;");
    l(indent, "END WHILE;");
}

void Forget(Lines &l, int indent)
{
    l(indent, "DELETE FROM vnt_tab1 WHERE feld_1=dbgv_6 AND feld_2=dbgv_7 AND feld_3=\"P\";");
    l(indent, "DELETE FROM vnt_tab5 WHERE feld_1=dbgv_6 AND feld_5=\"P\";");
    l(indent, "LET dbgv_6=NULL;");
}

void Registration(Lines &l, const std::string &id, bool trigger)
{
    l(0, "IF dbgv_6 IS NULL THEN");
    if (trigger)
        l(2, "LET dbgv_7=DBINFO(\"sessionid\");");
    l(2, "LET dbgv_12=(SELECT hostname FROM sysmaster:\"informix\".syssessions WHERE sid=dbgv_7);");
    l(2, "FOREACH");
    l(4, "SELECT feld_1 INTO dbgv_6 FROM vnt_tab1 WHERE feld_4=" + id +
             " AND FELD_8 IN(dbgv_12,\"\") AND feld_7 IN (USER,\"\") AND feld_3=\"I\"");
    l(4, "EXIT FOREACH;");
    l(2, "END FOREACH;");
    if (!trigger) {
        // A caller inside a transaction is not debugged: the rows it would
        // register with stay unseen until it commits, and the debugger's own
        // writes would meet its locks. BEGIN WORK tells: it fails inside one
        // (without a log there is none to be in).
        l(2, "IF dbgv_6 IS NOT NULL THEN");
        l(4, "BEGIN");
        l(6, "ON EXCEPTION SET dbgv_14,dbgv_15,dbgv_16");
        l(8, "IF dbgv_14<>-256 THEN");
        l(10, "LET dbgv_6=NULL;");
        l(8, "END IF;");
        l(6, "END EXCEPTION;");
        l(6, "BEGIN WORK;");
        l(6, "COMMIT WORK;");
        l(4, "END");
        l(2, "END IF;");
    }
    l(2, "IF dbgv_6 IS NOT NULL THEN");
    l(4, "LET dbgv_10=0;");
    l(4, "INSERT INTO vnt_tab1(");
    l(4, "feld_1,feld_2,feld_3,feld_4,feld_5,feld_6,feld_7,feld_8");
    l(4, ") VALUES (");
    l(4, "dbgv_6,dbgv_7,\"P\"," + id + ",dbgv_1,0,USER,dbgv_12);");
    l(4, "LET dbgv_8=0;");
    // A new run counts its stops from 0, as its debugger does, also when the
    // session ran the routine before.
    l(4, "LET dbgv_9=0;");
    l(4, "WHILE 1=1");
    // a debugger that stopped waiting before it attached lets the routine go
    l(6, "IF (SELECT COUNT(*) FROM vnt_tab1 WHERE feld_1=dbgv_6 AND feld_2 IS NULL AND feld_3 IN(\"U\",\"I\"))=0 THEN");
    Forget(l, 8);
    l(8, "EXIT WHILE;");
    l(6, "END IF;");
    // a debugger whose session is gone (its program was killed while it waited)
    // never releases the routine
    l(6, "IF " + DebuggerGone() + " THEN");
    l(8, "DELETE FROM vnt_tab1 WHERE feld_1=dbgv_6 AND feld_2=dbgv_7 AND feld_3=\"P\";");
    l(8, "LET dbgv_6=NULL;");
    l(8, "EXIT WHILE;");
    l(6, "END IF;");
    l(6, "IF (SELECT feld_6 FROM vnt_tab1 WHERE feld_2=dbgv_7 AND feld_1=dbgv_6 AND feld_3=\"D\")>0 THEN");
    l(8, "EXIT WHILE;");
    l(6, "END IF;");
    l(4, "END WHILE;");
    l(2, "END IF;");
    l(0, "ELSE");
    l(2, "IF (SELECT COUNT(*) FROM vnt_tab1 WHERE feld_1=dbgv_6 AND feld_2=dbgv_7 AND feld_3=\"P\")=0 THEN");
    l(4, "INSERT INTO vnt_tab1(");
    l(4, "feld_1,feld_2,feld_3,feld_4,feld_5,feld_6,feld_7,feld_8");
    l(4, ") VALUES (");
    l(4, "dbgv_6,dbgv_7,\"P\"," + id + ",dbgv_1,dbgv_9,USER,dbgv_12);");
    l(2, "END IF;");
    l(0, "END IF;");
}

void StopTest(Lines &l, const std::string &id)
{
    l(2, "IF (dbgv_1 IN(SELECT feld_3 FROM vnt_tab2 WHERE feld_1=dbgv_6 AND feld_2=" + id + ")) OR ");
    l(4, "(-2 IN(SELECT feld_3 FROM vnt_tab2 WHERE feld_1=dbgv_6)) OR ");
    l(4, "((SELECT COUNT(*) FROM vnt_tab2 WHERE feld_1=dbgv_6 AND feld_3=-1 AND (feld_2=" + id +
             " OR dbgv_10=1))>0) THEN");
    l(4, "IF dbgv_2=1 THEN");
    l(6, "LET dbgv_10=1;");
    l(4, "ELSE");
    l(6, "LET dbgv_10=0;");
    l(4, "END IF;");
}

void StepWaitHead(Lines &l, const std::string &id, const std::string &returned)
{
    l(4, "LET dbgv_9=dbgv_9+1;");
    // The debugger's counter is read before the halt is published: a debugger
    // that sees the halt and steps at once would otherwise move the counter
    // before it was read, and the routine would wait for a step already given.
    l(4, "LET dbgv_8=(SELECT feld_6 FROM vnt_tab1 WHERE feld_2=dbgv_7 AND feld_1=dbgv_6 AND feld_3=\"D\");");
    l(4, "UPDATE vnt_tab1 SET(feld_4,feld_5,feld_6,feld_9,feld_10,feld_11,feld_12)=");
    l(6, "(" + id + ",dbgv_1,dbgv_9,0,dbgv_3,dbgv_4,dbgv_5) WHERE feld_1=dbgv_6 AND feld_2=dbgv_7 AND feld_3=\"P\";");
    l(4, "WHILE 1=1");
    l(6, "IF (SELECT COUNT(*) FROM vnt_tab1 WHERE feld_1=dbgv_6 AND feld_2 IS NULL AND feld_3 IN(\"U\",\"I\"))=0 OR ");
    l(8, "(SELECT COUNT(*) FROM vnt_tab1 WHERE feld_1=dbgv_6 AND feld_2=dbgv_7 AND feld_3=\"D\")=0 OR ");
    l(8, DebuggerGone() + " THEN");
    Forget(l, 8);
    l(8, returned);
    l(6, "END IF;");
    l(6, "IF (SELECT feld_6 FROM vnt_tab1 WHERE feld_2=dbgv_7 AND feld_1=dbgv_6 AND feld_3=\"D\")=dbgv_8 THEN");
    l(6, "ELSE");
    l(8, "EXIT WHILE;");
    l(6, "END IF;");
}

void EndOfRoutine(Lines &l, const std::string &id)
{
    l(2, "IF dbgv_2=1 AND (");
    l(4, "SELECT feld_4 FROM vnt_tab1 WHERE feld_1=dbgv_6 AND feld_2 IS NULL AND feld_3=\"U\")=" + id + " THEN");
    l(4, "UPDATE vnt_tab1 SET (feld_4,feld_5,feld_6,feld_9,feld_10,feld_11,feld_12)=");
    l(4, "(" + id + ",dbgv_1,0,1,dbgv_3,dbgv_4,dbgv_5) WHERE feld_1=dbgv_6 AND feld_2=dbgv_7 AND feld_3=\"P\";");
    EndWait(l, 4);
    Forget(l, 4);
    l(2, "END IF;");
}

} // namespace

int TVNTIfxDebugProc::InternalDebugSP(const std::string &routineId, const std::string &, const std::string &owner,
                                      std::string &text)
{
    text.clear();
    try {
        const std::vector<TrackVar> vars = TrackedVars();
        // the first publishing branch needs a variable to name
        if (vars.empty())
            return 0;
        const bool v9 = ServerVersion() >= 900;
        const std::string valueColumn = v9 ? "feld_8" : "feld_6";
        // The helper's own names begin with dbgv_: a variable of the routine whose
        // name does is known in the helper by another (shown under its own).
        std::vector<std::string> idents;
        for (const TrackVar &v : vars) {
            std::string ident = v.name;
            for (int n = 1; ident.size() >= 5 && trackSameWord(ident.substr(0, 5), "dbgv_"); ++n) {
                ident = "vnt_var" + std::to_string(n);
                for (const TrackVar &o : vars)
                    if (trackSameWord(o.name, ident))
                        ident = "dbgv_";
                for (const std::string &taken : idents)
                    if (trackSameWord(taken, ident))
                        ident = "dbgv_";
            }
            idents.push_back(ident);
        }
        std::string params, types, names;
        for (std::size_t k = 0; k < vars.size(); ++k) {
            params += "," + idents[k] + " " + vars[k].type;
            types += (types.empty() ? "" : ",") + vars[k].type;
            names += (names.empty() ? "" : ",") + idents[k];
        }
        const std::string &id = routineId;
        Lines l;
        l(0, "CREATE PROCEDURE");
        l(0, "-- Warning! Do not remove or edit this source.");
        l(0, "-- Processed by Vantrel");
        l(0, "\"" + owner + "\".dbg_" + id + "(dbgv_1 INT,dbgv_2 SMALLINT DEFAULT NULL" + params +
                 ",dbgv_3 SMALLINT DEFAULT NULL,dbgv_4 SMALLINT DEFAULT NULL,dbgv_5 VARCHAR(255) DEFAULT NULL) "
                 "RETURNING " +
                 types + ";");
        l(0, "DEFINE GLOBAL dbgv_6 INT DEFAULT NULL;");
        l(0, "DEFINE GLOBAL dbgv_7 INT DEFAULT NULL;");
        l(0, "DEFINE GLOBAL dbgv_8 INT DEFAULT 0;");
        l(0, "DEFINE GLOBAL dbgv_9 INT DEFAULT 0;");
        l(0, "DEFINE GLOBAL dbgv_10 SMALLINT DEFAULT NULL;");
        l(0, "DEFINE dbgv_11 VARCHAR(255);");
        l(0, "DEFINE GLOBAL dbgv_12 CHAR(16) DEFAULT NULL;");
        l(0, "DEFINE dbgv_14 SMALLINT;");
        l(0, "DEFINE dbgv_15 SMALLINT;");
        l(0, "DEFINE dbgv_16 VARCHAR(255);");
        l(0, v9 ? "DEFINE dbgv_25 LVARCHAR;" : "DEFINE dbgv_25 VARCHAR(255);");
        l(0, "DEFINE dbgv_26 SMALLINT;");
        l(0, "DEFINE dbgv_27 SMALLINT;");
        // A caller without rights on the repository is not debugged: the routine
        // runs on for it as the original does, and the refusal stays here.
        l(0, "ON EXCEPTION SET dbgv_14,dbgv_15,dbgv_16");
        l(2, "IF dbgv_14 IN (-675,-272,-273,-274,-275) THEN");
        l(4, "RETURN " + names + ";");
        l(2, "ELSE");
        l(4, "IF dbgv_2 = 1 THEN");
        Forget(l, 6);
        l(4, "END IF;");
        l(4, "RAISE EXCEPTION dbgv_14,dbgv_15,dbgv_16;");
        l(2, "END IF;");
        l(0, "END EXCEPTION;");
        l(0, "SET LOCK MODE TO WAIT 15;");
        l(0, "IF dbgv_7 IS NULL THEN");
        l(2, "LET dbgv_7=DBINFO(\"sessionid\");");
        l(0, "END IF;");
        Registration(l, id, false);
        l(0, "IF dbgv_6 IS NOT NULL THEN");
        StopTest(l, id);
        l(4, "CALL vnt_sp1(" + id + ",dbgv_6);");
        l(4, "FOR dbgv_26 IN (1 TO " + std::to_string(vars.size()) + ")");
        l(6, "ON EXCEPTION IN (-9632,-9634)");
        l(8, "LET dbgv_25=\"not accessible\";");
        l(6, "END EXCEPTION WITH RESUME;");
        l(6, "ON EXCEPTION IN (-9636)");
        l(8, "LET dbgv_25=\"[VNT_CAST_255]\";");
        l(6, "END EXCEPTION WITH RESUME;");
        l(6, "LET dbgv_27=0;");
        for (std::size_t k = 0; k < vars.size(); ++k) {
            const std::string &n = vars[k].name, &ident = idents[k];
            l(6, (k == 0 ? "IF dbgv_26=" : "ELIF dbgv_26=") + std::to_string(k + 1) + " THEN");
            l(8, "LET dbgv_11=\"" + n + "\";");
            if (!v9) {
                l(8, "LET dbgv_25=" + ident + ";");
                continue;
            }
            l(8, "LET dbgv_25=" + ident + "::LVARCHAR;");
            l(8, "IF dbgv_25=\"[VNT_CAST_255]\" THEN");
            l(10, "LET dbgv_25=" + ident + "::LVARCHAR::VARCHAR(255);");
            l(10, "LET dbgv_27=1;");
            l(8, "END IF;");
        }
        l(6, "END IF;");
        l(6, "UPDATE vnt_tab5 SET (" + valueColumn + ",feld_7)=(dbgv_25,dbgv_27) WHERE feld_1=dbgv_6 AND feld_2=" + id +
                 " AND feld_3=dbgv_11 AND feld_5=\"P\";");
        l(4, "END FOR;");
        StepWaitHead(l, id, "RETURN " + names + ";");
        l(6, "IF (SELECT feld_9 FROM vnt_tab1 WHERE feld_2=dbgv_7 AND feld_1=dbgv_6 AND feld_3=\"D\")=2 THEN");
        l(8, "IF dbgv_3=-213 THEN");
        l(10, "EXIT WHILE;");
        l(8, "ELSE");
        l(10, "RAISE EXCEPTION -213,0,\"Interrupt by RIZOvudevod\";");
        l(8, "END IF;");
        l(6, "END IF;");
        l(4, "END WHILE;");
        l(4, "FOREACH SELECT feld_3," + valueColumn + " INTO dbgv_11,dbgv_25 FROM vnt_tab5 ");
        l(12, "WHERE feld_1=dbgv_6 AND feld_2=" + id + " AND feld_5=\"D\"");
        for (std::size_t k = 0; k < vars.size(); ++k) {
            const std::string &n = vars[k].name;
            l(6, (k == 0 ? "IF dbgv_11=\"" : "ELIF dbgv_11=\"") + n + "\" THEN");
            l(8, "LET " + idents[k] + "=dbgv_25" + (v9 ? "::LVARCHAR;" : ";"));
        }
        l(6, "END IF;");
        l(4, "END FOREACH;");
        l(2, "END IF;");
        EndOfRoutine(l, id);
        l(0, "END IF;");
        l(0, "RETURN " + names + ";");
        l(0, "END PROCEDURE;");
        text = l.Take();
    } catch (...) {
        text.clear();
    }
    return 0;
}

int TVNTIfxDebugProc::InternalDebugTRIG(const std::string &routineId, const std::string &, const std::string &owner,
                                        std::string &text)
{
    text.clear();
    try {
        const std::string &id = routineId;
        Lines l;
        l(0, "CREATE PROCEDURE");
        l(0, "-- Warning! Do not remove or edit this source.");
        l(0, "-- Processed by Vantrel");
        l(0, "\"" + owner + "\".dbg_" + id + "(dbgv_1 INT,dbgv_2 SMALLINT DEFAULT NULL)");
        l(0, "DEFINE GLOBAL dbgv_6 INT DEFAULT NULL;");
        l(0, "DEFINE GLOBAL dbgv_7 INT DEFAULT NULL;");
        l(0, "DEFINE GLOBAL dbgv_8 INT DEFAULT 0;");
        l(0, "DEFINE GLOBAL dbgv_9 INT DEFAULT 0;");
        l(0, "DEFINE GLOBAL dbgv_10 SMALLINT DEFAULT NULL;");
        l(0, "DEFINE GLOBAL dbgv_12 CHAR(16) DEFAULT NULL;");
        // the status codes a trigger has none of: its rows carry NULL
        l(0, "DEFINE dbgv_3 SMALLINT;");
        l(0, "DEFINE dbgv_4 SMALLINT;");
        l(0, "DEFINE dbgv_5 VARCHAR(255);");
        l(0, "DEFINE dbgv_14 SMALLINT;");
        l(0, "DEFINE dbgv_15 SMALLINT;");
        l(0, "DEFINE dbgv_16 VARCHAR(255);");
        l(0, "ON EXCEPTION SET dbgv_14,dbgv_15,dbgv_16");
        l(2, "IF dbgv_14 IN (-272,-273,-274,-275) THEN");
        l(4, "RETURN;");
        l(2, "END IF;");
        l(2, "IF (SELECT feld_4 FROM vnt_tab1 WHERE feld_1=dbgv_6 AND feld_2 IS NULL AND feld_3=\"U\")=" + id + " THEN");
        l(4, "UPDATE vnt_tab1 SET(feld_4,feld_5,feld_9,feld_10,feld_11,feld_12,feld_6)=(" + id +
                 ",dbgv_1,1,dbgv_14,dbgv_15,dbgv_16,0)");
        l(4, "WHERE feld_1=dbgv_6 AND feld_2=dbgv_7 AND feld_3=\"P\";");
        EndWait(l, 4);
        Forget(l, 4);
        l(2, "END IF;");
        l(2, "RAISE EXCEPTION dbgv_14,dbgv_15,dbgv_16;");
        l(0, "END EXCEPTION;");
        l(0, "LET dbgv_3,dbgv_4,dbgv_5=NULL,NULL,NULL;");
        l(0, "SET LOCK MODE TO WAIT 10;");
        Registration(l, id, true);
        l(0, "IF dbgv_6 IS NOT NULL THEN");
        StopTest(l, id);
        StepWaitHead(l, id, "RETURN;");
        l(6, "IF (SELECT feld_9 FROM vnt_tab1 WHERE feld_2=dbgv_7 AND feld_1=dbgv_6 AND feld_3=\"D\")=2 THEN");
        l(8, "RAISE EXCEPTION -213,0,\"Interrupt by RIZOvudevod\";");
        l(6, "END IF;");
        l(4, "END WHILE;");
        l(2, "END IF;");
        EndOfRoutine(l, id);
        l(0, "END IF;");
        l(0, "RETURN;");
        l(0, "END PROCEDURE;");
        text = l.Take();
    } catch (...) {
        text.clear();
    }
    return 0;
}

} // namespace vnt
