#pragma once
// Tests that edit a backup's script by hand seal it again: its end line gets the
// checksum of the edited bytes, as a backup that had written them would.
#include "engines/mysql/backup/VNTMySqlBackup.h"

#include <string>
#include <string_view>

namespace vnt::test {

inline std::string Resealed(const std::string &text)
{
    mybackup::TScriptEnd end;
    if (!mybackup::ReadScriptEnd(text, end))
        return text;
    end.sum = mybackup::ScriptSum(std::string_view(text).substr(0, end.at));
    return text.substr(0, end.at) + mybackup::ScriptEndLine(end);
}

} // namespace vnt::test
