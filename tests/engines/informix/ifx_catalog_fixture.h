#pragma once
// A database of every Informix object kind through the client stand-in: a table
// of every column type with indexes and constraints of each kind, a second table
// referring to it, a view, a synonym, a sequence, a procedure and a function of
// one name and a trigger. Servers of other versions are further folders of the
// stand-in's root with their own server.cfg.
#include "ifx_engine_fixture.h"

#include "core/interfaces/IVNTDetailData.h"
#include "engines/informix/catalogue/VNTIfxCatalog.h"

#include <string>

namespace vnt::test {

class IfxCatalogTest : public IfxEngineTest {
protected:
    // Connected, in a new database holding the objects above.
    Ref<TVNTInformix> Fixture();
    // A connection to a server folder that reports `version` (created on first use).
    Ref<TVNTInformix> OnVersion(const std::string &version, const std::string &database = "");
    // Runs a query and returns its rows (header first).
    static TData Rows(TVNTInformix *c, const std::string &sql);
    // The open result of the connection, header first; closes it.
    static TData Fetched(IVNTConnection *c);
    // The entries of a list with their objects as "text#object".
    static std::vector<std::string> Entries(const TStringList &list, bool objects = false);
    // The catalogue id of a table, view, sequence or synonym.
    static int TabId(TVNTInformix *c, const std::string &name);
};

} // namespace vnt::test
