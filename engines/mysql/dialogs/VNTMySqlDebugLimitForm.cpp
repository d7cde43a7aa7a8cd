/*
 * Runs the limit form modally over a routine's text and variables and copies the selected entries,
 * with their attached objects, into the caller's list.
 */
#include "core/VNTConnection.h"
#include "engines/mysql/dialogs/VNTMySqlDebugLimit.h"
#include "ui/LimitDebug.h"

namespace vnt {

bool AskMySqlDebugLimit(TVNTConnection *conn, const std::string &text, const TStringList &vars,
                        TStringList &chosen)
{
    chosen.Clear();
    auto *d = vntCreateForm<TfrmLimitDebug>();
    if (conn)
        d->SetConn(Ref<IVNTConnection>(conn));
    // Cuts at the first NUL; without one, find gives npos and the whole text goes in.
    d->SetSP(text.substr(0, text.find('\0')));
    d->SetVars(vars);
    const bool ok = d->exec() == QDialog::Accepted;
    // The selection belongs to the form, so it is copied before Destroy.
    if (ok)
        for (int i = 0; i < d->SelVarList.Count(); ++i)
            chosen.Add(d->SelVarList[i], d->SelVarList.Objects(i));
    d->Destroy();
    return ok;
}

} // namespace vnt
