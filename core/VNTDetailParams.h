#pragma once
// Reading a record's entries as parameters: what every record class needs when
// it copies another record or is filled from "name=value" lines.
#include "core/interfaces/IVNTDetailData.h"

#include <vector>

namespace vnt {

class TStringList;

// Entry i of `source` with all its attributes and its value.
TVNTDetailParam DetailParamAt(IVNTDetailData *source, int i);

// The entries "name=value" lines describe, the line's object as the entry's
// border; lines whose object is 99 or more are left out.
std::vector<TVNTDetailParam> DetailParamsFromStrings(const TStringList &lines);

} // namespace vnt
