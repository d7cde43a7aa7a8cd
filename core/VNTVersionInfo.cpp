/*
 * Turns a version table, built in or passed in, into flags and name lookups; the constructor
 * checks the table once, and lookups depend on that result.
 */
#include "core/VNTVersionInfo.h"

#include "VNTVersionData.h"

namespace vnt {

TVersionInfo::Table TVersionInfo::BuiltInTable()
{
    Table t;
    t.translation = versiondata::kTranslation;
    for (const auto &e : versiondata::kEntries)
        t.entries.emplace_back(e.name, e.value);
    t.fileFlags = versiondata::kFileFlags;
    return t;
}

TVersionInfo::TVersionInfo() : TVersionInfo(BuiltInTable()) {}

TVersionInfo::TVersionInfo(Table table) : m_table(std::move(table))
{
    if (!m_table.present || m_table.translation.size() != 8)
        return;
    m_translation = m_table.translation;
    const unsigned f = m_table.fileFlags;
    m_debug = f & 1;
    m_preRelease = f & 2;
    m_patched = f & 4;
    m_privateBuild = f & 8;
    m_infoInferred = f & 16;
    m_specialBuild = f & 32;
    // Flags 34 (2 + 32) set pre-release and special build, hence m_test; patched or private build
    // alone does not.
    m_test = m_debug || m_preRelease || m_specialBuild;
    m_valid = true;
}

std::string TVersionInfo::GetVersionEntry(const std::string &name) const
{
    if (!m_valid)
        return {};
    for (const auto &[n, v] : m_table.entries) {
        // Names match case-sensitively, and the first of duplicate entries wins.
        if (n != name)
            continue;
        std::string s = v;
        // Without the cast, bytes above 127 would be negative where char is signed and be trimmed
        // like blanks.
        while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32)
            s.pop_back();
        return s;
    }
    return {};
}

} // namespace vnt
