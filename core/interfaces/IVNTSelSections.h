#pragma once
// The sections of a selection definition. Its stored form holds, for every
// stored section, the section's record followed by its columns block.
#include "core/interfaces/IVNTDefinitions.h"

namespace vnt {

class IVNTSelSection;

class IVNTSelSections : public virtual IVNTDefinitions {
public:
    static constexpr Guid IID = "{5853AB1F-094B-4946-A0BE-566A70EA6109}"_guid;

    virtual Ref<IVNTSelSection> GetSecItems(int i) = 0;
    virtual Ref<IVNTSelSection> AddSec() = 0;
    virtual Ref<IVNTSelSection> AddSecInternal() = 0;
    virtual Ref<IVNTSelSection> AddSecLoaded() = 0;
    virtual Ref<IVNTSelSection> FindSection(const std::string &name) = 0;
    virtual Ref<IVNTSelSection> SectionByName(const std::string &name) = 0;
};

} // namespace vnt
