// One-object backups of the Informix engine: a script for one table (with its
// rows in an unload file beside it, replayed by a load line), view, routine,
// trigger, sequence or synonym.
#include "engines/informix/VNTInformix.h"

#include "core/VNTTools.h"
#include "engines/informix/backup/VNTIfxBackupFiles.h"
#include "engines/informix/connection/VNTIfxOwnWork.h"

#include <cstdio>
#include <optional>

namespace vnt {

namespace {

// Handed to CheckInfResult when the script cannot be created (32) or not written out in full (34).
constexpr int kObjScriptCreate = 32, kObjScriptWrite = 34;

enum class TObjKind { Table, View, Function, Procedure, Trigger, Sequence, Synonym };

struct TObjForm {
    const char *kind;     // kind key of the engine contract
    TObjKind obj;
    const char *tag;      // of the log line when not connected
    const char *header;   // of the comment block
    const char *drop;     // DROP words up to the owner
};
// The View row must stay at index 1, where BackupObjectI picks it for a table id that belongs to a
// view. Each `drop` text ends in an opening quote that ObjectDropLine closes after the owner.
constexpr TObjForm kForms[] = {
    {kind::Tabelle, TObjKind::Table, "BACKUP TABLE:", "Table structure ", "DROP TABLE '"},
    {kind::View, TObjKind::View, "BACKUP VIEW:", "View structure ", "DROP VIEW '"},
    {kind::FuncProc, TObjKind::Function, "BACKUP FUNCTION:", "Function structure ", "DROP FUNCTION '"},
    {kind::ProcProc, TObjKind::Procedure, "BACKUP PROCEDURE:", "Procedure structure ", "DROP PROCEDURE '"},
    {kind::Trigger, TObjKind::Trigger, "BACKUP TRIGGER:", "Trigger structure ", "DROP TRIGGER '"},
    {kind::Sequence, TObjKind::Sequence, "BACKUP SEQUENCE:", "Sequence structure ", "DROP SEQUENCE '"},
    {kind::Synonym, TObjKind::Synonym, "BACKUP SYNONYM:", "Synonym structure", "DROP SYNONYM '"},
};

std::string Header(const char *header, const std::string &name)
{
    return "-- \n-- " + std::string(header) + ifxbackup::CommentName(name) + "\n-- \n\n";
}

// With owner joe and the plain name orders, the table row gives DROP TABLE 'joe'.orders; on a line
// of its own.
std::string ObjectDropLine(const char *drop, const std::string &owner, const std::string &name)
{
    return std::string(drop) + TrimRightEx(owner) + "'." + ifxbackup::StatementName(name) + ";\n";
}

} // namespace

// Finds the row for `kind` in kForms, then goes one of two ways: other kinds are read and written
// as DDL alone, while a table also gets its rows unloaded under a lock and a load line in the
// script. Returns 0 or the code of the step that failed.
int TVNTInformix::BackupObjectI(const std::string &kind, const std::string &file, int objId)
{
    const TObjForm *form = nullptr;
    for (const TObjForm &f : kForms)
        if (kind == f.kind)
            form = &f;
    if (!form)
        return rc::NotSupported;
    m_cmdInfo.clear();
    if (m_connName.empty()) {
        DoLog(std::string(form->tag) + " " + ErrorText(ifxrc::NotConnected));
        return ifxrc::NotConnected;
    }
    // A table's rows are read in a transaction of the backup's own, which must
    // not end the caller's.
    std::optional<TIfxOwnWork> own;
    if (form->obj == TObjKind::Table) {
        own.emplace(*this);
        if (const int refused = own->Refused())
            return refused;
    }
    std::string message;
    // Settled before the branch below, so that a view passed as a table takes the way without
    // rows.
    if (form->obj == TObjKind::Table && IsView(m_currentDB, objId, message))
        form = &kForms[1];

    ifxbackup::TScriptFile out;
    std::string ddl, owner, name;
    if (form->obj != TObjKind::Table) {
        if (!out.Create(file))
            return CheckInfResult(kObjScriptCreate);
        int code = 0;
        switch (form->obj) {
        case TObjKind::View: code = ReadDBView(objId, 0, ddl, owner, name); break;
        case TObjKind::Function: code = ReadDBFunction(objId, 0, ddl, owner, name); break;
        case TObjKind::Procedure: code = ReadDBProcedure(objId, 0, ddl, owner, name); break;
        case TObjKind::Trigger: code = ReadDBTrigger(objId, 0, ddl, owner, name); break;
        case TObjKind::Sequence: code = ReadDBSequence(objId, kSeqStartAtNext, ddl, owner, name); break;
        case TObjKind::Synonym: code = ReadDBSynonym(objId, 0, ddl, owner, name); break;
        case TObjKind::Table: break;
        }
        // A read that succeeds without any text counts as a failure, so no script with an empty
        // body is left behind.
        if (code == 0 && ddl.empty())
            code = CheckInfResult(ifxrc::NoResultSet);
        if (code != 0) {
            out.Close();
            std::remove(file.c_str());
            return code;
        }
        // The results of these writes are not looked at one by one: TScriptFile keeps the first
        // failure and Close reports it.
        out.Write(Header(form->header, name));
        out.Write(ObjectDropLine(form->drop, owner, name));
        out.Write(ddl);
        if (!out.Close()) {
            std::remove(file.c_str());
            return CheckInfResult(kObjScriptWrite);
        }
        return 0;
    }

    // A table: its DDL and, read under a share lock, its rows.
    std::string following;
    if (const int code = ReadTable(objId, 0, -1, -1, ddl, following, owner, name); code != 0)
        return code;
    const std::string qualified = "\"" + TrimRightEx(owner) + "\"." + name;
    const auto dot = file.rfind('.'), slash = file.find_last_of("/\\");
    // Only a dot after the last slash starts an extension: /tmp/orders.sql gives /tmp/orders.unl,
    // but /tmp/v1.2/orders gives /tmp/v1.2/orders.unl.
    const std::string unl = (dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? file.substr(0, dot)
                                 : file) +
                            ".unl";
    // A transaction is started only when the database logs and none is open; one that is already
    // open is neither committed nor rolled back here.
    const bool tx = HasLog() && !m_inTransaction;
    if (tx)
        if (const int code = StartTransaction(message); code != 0)
            return code;
    // Each return below goes through this, so that the transaction started here ends before the
    // own work does.
    auto finish = [&](int code) {
        if (tx) {
            std::string ignored;
            if (code == 0)
                Commit();
            else
                Rollback(ignored);
        }
        return own->End(code);
    };
    int code = ExecuteDirect("LOCK TABLE " + qualified + " IN SHARE MODE", message);
    if (code != 0 && code != 1 && code != 100)
        return finish(code);
    code = InternalUnloadTable(qualified, unl, "", "", "|", false, true, 0, 0, true, {}, 0);
    if (code != 0)
        return finish(code);
    // Created only once the rows are unloaded, so a failed lock or unload leaves an older script
    // of this name as it was.
    if (!out.Create(file))
        return finish(CheckInfResult(kObjScriptCreate));
    out.Write(Header(form->header, name));
    out.Write(ObjectDropLine(form->drop, owner, name));
    out.Write(ddl);
    out.Write(Header("Load table data", ""));
    out.Write("{@LOAD " + unl + "}\n");
    // Stands after the load line, so a replay in order reaches it with the rows in place.
    out.Write(following);
    if (!out.Close()) {
        std::remove(file.c_str());
        return finish(CheckInfResult(kObjScriptWrite));
    }
    return finish(0);
}

} // namespace vnt
