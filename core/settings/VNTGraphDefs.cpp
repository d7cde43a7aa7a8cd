/*
 * Maps the monitoring pages, groups and graphs to named stream properties and keeps the error
 * state of a running graph. Each DefineProperties hands its fields to a TPropBinder, enums going
 * through the name tables at the top. SetError, ClearError and ErrorText share one mutex for the
 * text, while the Failed flag can be read without it.
 */
#include "core/settings/VNTGraphDefs.h"

namespace vnt {

const std::vector<const char *> &GraphTypeNames()
{
    // The names stand in the order of the TVNT_GRAPH_TYPE enumerators, VGT_BAR at index 1 having
    // the value 1.
    static const std::vector<const char *> n = {"VGT_LINE", "VGT_BAR"};
    return n;
}

const std::vector<const char *> &GraphValueUnitNames()
{
    static const std::vector<const char *> n = {"VNT_GVU_PERCENTAGE", "VNT_GVU_COUNT", "VNT_GVU_BYTE",
                                                "VNT_GVU_SECONDS"};
    return n;
}

void TVNT_PAGE::DefineProperties(TPropBinder &b)
{
    b.String("Caption", Caption);
    b.Int("CaptionId", CaptionId);
    b.String("Description", Description);
    b.Int("DescriptionId", DescriptionId);
    b.Int("ConnFlag", ConnFlag);
}

void TVNT_GROUP::DefineProperties(TPropBinder &b)
{
    b.String("Caption", Caption);
    b.Int("CaptionId", CaptionId);
    b.Int("ConnFlag", ConnFlag);
    b.String("Page", Page);
    b.Int("PageId", PageId);
}

void TVNT_GRAPH::DefineProperties(TPropBinder &b)
{
    b.Bool("Autoextend_max", Autoextend_max);
    b.Int("ConnFlag", ConnFlag);
    b.Bool("DisplayGraphCaption", DisplayGraphCaption);
    b.String("FormulaMax", FormulaMax);
    b.String("FormulaValue", FormulaValue);
    b.String("GraphCaption", GraphCaption);
    b.Int("GraphCaptionId", GraphCaptionId);
    b.Enum("GraphType", GraphType, GraphTypeNames());
    b.String("Group", Group);
    b.Int("GroupId", GroupId);
    b.Float("Max", Max);
    b.String("MaxCaption", MaxCaption);
    b.Int("MaxCaptionId", MaxCaptionId);
    b.Float("Min", Min);
    b.Int("Pos", Pos);
    b.Int("RefreshTime", RefreshTime);
    b.String("ValueCaption", ValueCaption);
    b.Int("ValueCaptionId", ValueCaptionId);
    b.Enum("ValueUnit", ValueUnit, GraphValueUnitNames());
}

std::string TGraphBundle::ErrorText() const
{
    // The text is copied under the lock, so the caller's string stays whole when SetError replaces
    // the original.
    std::lock_guard<std::mutex> l(m_errorLock);
    return m_errorText;
}

void TGraphBundle::SetError(const std::string &text)
{
    std::lock_guard<std::mutex> l(m_errorLock);
    m_errorText = text;
    // Raised after the text is stored, so a thread that sees the flag does not then read the text
    // from before this failure.
    Failed.store(true);
}

void TGraphBundle::ClearError()
{
    std::lock_guard<std::mutex> l(m_errorLock);
    m_errorText.clear();
    Failed.store(false);
}

void RegisterGraphClasses()
{
    RegisterComponentClass<TVNT_PAGE>();
    RegisterComponentClass<TVNT_GROUP>();
    RegisterComponentClass<TVNT_GRAPH>();
}

void UnRegisterGraphClasses()
{
    UnRegisterComponentClass("TVNT_PAGE");
    UnRegisterComponentClass("TVNT_GROUP");
    UnRegisterComponentClass("TVNT_GRAPH");
}

} // namespace vnt
