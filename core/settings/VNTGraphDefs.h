#pragma once
// Definitions of the server-monitoring graphs: pages, groups on a page, graphs in a group.
#include "core/settings/VNTComponent.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace vnt {

enum TVNT_GRAPH_TYPE : int { VGT_LINE, VGT_BAR };
enum TVNT_GRAPH_VALUE_UNIT : int { VNT_GVU_PERCENTAGE, VNT_GVU_COUNT, VNT_GVU_BYTE, VNT_GVU_SECONDS };

const std::vector<const char *> &GraphTypeNames();
const std::vector<const char *> &GraphValueUnitNames();

class TVNT_PAGE : public TVNTComponent {
public:
    const char *ClassName() const override { return "TVNT_PAGE"; }
    void DefineProperties(TPropBinder &b) override;

    std::string Caption;
    std::int32_t CaptionId = 0;
    std::string Description;
    std::int32_t DescriptionId = 0;
    std::uint16_t ConnFlag = 0; // 2 Informix, 4 MySQL
};

class TVNT_GROUP : public TVNTComponent {
public:
    const char *ClassName() const override { return "TVNT_GROUP"; }
    void DefineProperties(TPropBinder &b) override;

    std::string Caption;
    std::int32_t CaptionId = 0;
    std::uint8_t ConnFlag = 0; // one byte here, a word in pages and graphs
    std::string Page;
    std::int32_t PageId = 0;
};

class TVNT_GRAPH : public TVNTComponent {
public:
    const char *ClassName() const override { return "TVNT_GRAPH"; }
    void DefineProperties(TPropBinder &b) override;

    bool Autoextend_max = false;
    std::uint16_t ConnFlag = 0;
    bool DisplayGraphCaption = false;
    std::string FormulaMax;
    std::string FormulaValue;
    std::string GraphCaption;
    std::int32_t GraphCaptionId = 0;
    TVNT_GRAPH_TYPE GraphType = VGT_LINE;
    std::string Group;
    std::int32_t GroupId = 0;
    double Max = 0;
    std::string MaxCaption;
    std::int32_t MaxCaptionId = 0;
    double Min = 0;
    std::int32_t Pos = 0;
    std::uint32_t RefreshTime = 0; // milliseconds between samples
    std::string ValueCaption;
    std::int32_t ValueCaptionId = 0;
    TVNT_GRAPH_VALUE_UNIT ValueUnit = VNT_GVU_PERCENTAGE;
};

// Binds a graph definition to the element that shows it. The owner fills the
// formulas and the copies of the definition's timing while no sampler job holds
// the bundle; the sampler publishes its results through the atomics, which the
// owner's thread reads at any time.
struct TGraphBundle {
    TVNT_GRAPH *Graph = nullptr; // not owned
    void *Frame = nullptr;       // the frame or tree node showing it
    std::string ValueFormula;    // prepared formulas
    std::string MaxFormula;
    std::uint32_t RefreshTime = 0; // the definition's, copied when the formulas are prepared
    double Max = 0;                // the fixed maximum, likewise
    std::atomic<double> SampledValue{0};
    std::atomic<double> SampledMax{0};
    std::atomic<double> LastSample{0}; // steady seconds of the last sample; 0 before the first
    // Set while the server cannot be reached or the status read fails; the text says why.
    std::atomic<bool> Failed{false};
    std::int32_t Elapsed = 0;

    std::string ErrorText() const;
    void SetError(const std::string &text);
    void ClearError();

private:
    mutable std::mutex m_errorLock;
    std::string m_errorText;
};

void RegisterGraphClasses();
void UnRegisterGraphClasses();

} // namespace vnt
