/*
 * Turns the entries of a record, or the lines of a string list, into parameter structures that
 * AddParam() accepts.
 */
#include "core/VNTDetailParams.h"

#include "core/VNTStringList.h"

namespace vnt {

// Reads through the interface, so any record class can be the source. The index is not checked
// here; a TVNTDetailData throws from the first getter when it is out of range.
TVNTDetailParam DetailParamAt(IVNTDetailData *source, int i)
{
    TVNTDetailParam p;
    p.Alias = source->GetAlias(i);
    p.FremdfeldName = source->GetFremdfeldName(i);
    p.Hint = source->GetHint(i);
    p.ItemNames = source->GetItemNames(i);
    p.Items = source->GetItems(i);
    p.Mask = source->GetMask(i);
    p.Standard = source->GetStandard(i);
    p.Values = source->GetValues(i);
    p.Wertevorrat = source->GetWertevorrat(i);
    p.Border = source->GetBorder(i);
    p.Index = source->GetIndex(i);
    p.Lengths = source->GetLengths(i);
    p.Typ = source->GetTyp(i);
    p.Max_Datum = source->GetMax_Datum(i);
    p.Min_Datum = source->GetMin_Datum(i);
    p.Max_Int = source->GetMax_Int(i);
    p.Min_Int = source->GetMin_Int(i);
    p.Optional = source->GetOptional(i);
    p.Pruefrelevant = source->GetPruefrelevant(i);
    p.NeueWerte = source->GetNeueWerte(i);
    p.CheckValues = source->GetCheckValues(i);
    return p;
}

std::vector<TVNTDetailParam> DetailParamsFromStrings(const TStringList &lines)
{
    std::vector<TVNTDetailParam> params;
    for (int i = 0; i < lines.Count(); ++i) {
        const auto tag = static_cast<std::int32_t>(lines.Objects(i));
        // The line's object doubles as a filter: 98 becomes the border of an entry, 99 drops the
        // line.
        if (tag >= 99)
            continue;
        TVNTDetailParam p;
        p.Items = lines.Names(i);
        p.ItemNames = p.Items;
        // Fetched by name, not by the line's position.
        p.Values = lines.Values(p.Items);
        p.Border = tag;
        // Position in the list including skipped lines: with the tags 0, 99 and 5 the two entries
        // get the indices 0 and 2.
        p.Index = i;
        p.Lengths = 255;
        p.Typ = 1;
        p.Optional = true;
        p.Pruefrelevant = true;
        params.push_back(std::move(p));
    }
    return params;
}

} // namespace vnt
