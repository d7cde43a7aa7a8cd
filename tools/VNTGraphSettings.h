#pragma once
// The graph settings dialog: edits one monitoring graph definition or makes a
// new one, beside the server's configuration variables and status counters as
// help for writing formulas. One dialog for the whole program, shown
// non-modally. Applying checks every field first (numbers, formulas) and writes
// nothing when one is wrong.
#include "core/VNTStringList.h"
#include "core/settings/VNTGraphDefs.h"
#include "ui/VLLang.h"

#include <QPointer>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace vnt {

// A written formula in the form the evaluator understands: function names as
// "@n(", status counters "[name]" as their index in `status`, configuration
// variables "[name]" as their value text (a counter wins over a variable).
std::string PrepareFormula(const std::string &written, const TStringList &status, const TStringList &config);

class TfrmGraphSettings : public TfrmVLLang {
    Q_OBJECT
public:
    // The one dialog, or null before its first use.
    static TfrmGraphSettings *Instance();
    // Makes the one dialog, owned by `owner`.
    static TfrmGraphSettings *Create(QWidget *owner);
    ~TfrmGraphSettings() override;

    void InitLanguage() override;
    bool FormKeyDown(QKeyEvent *event) override;
    void SetStatusVars(const TStringList &list);
    void SetSysVars(const TStringList &list);
    void NewGraph(QGroupBox *box);
    void SetGraph(TGraphBundle *bundle);
    // Lets go of a definition that is about to be freed (null: of any).
    void Forget(const TVNT_GRAPH *graph);
    // Checks and writes the fields; false with the dialog left open on a wrong field.
    bool Apply();
    void Cancel();

    TVNT_GRAPH *EditGraph = nullptr;
    TGraphBundle *EditBundle = nullptr;
    // The box a new graph goes to; null once its window removed it.
    QPointer<QGroupBox> TargetGroup;
    std::function<void(TfrmGraphSettings *, TVNT_GRAPH *, QGroupBox *)> OnAddGraph;
    std::function<void(TfrmGraphSettings *, TGraphBundle *)> OnRefreshGraph;

    QComboBox *cbGraphType = nullptr;
    QLineEdit *edtGraphCaption = nullptr;
    QCheckBox *cbxDisplayGraphCaption = nullptr;
    QComboBox *cbRefreshTime = nullptr;
    QPlainTextEdit *mmoValueFormula = nullptr;
    QComboBox *cbValueUnit = nullptr;
    QLineEdit *edtValueDescription = nullptr;
    QLineEdit *edtMinValue = nullptr;
    QLineEdit *edtMaxValue = nullptr;
    QCheckBox *cbxAutoExtend = nullptr;
    QPlainTextEdit *mmoMaxFormula = nullptr;
    QLineEdit *edtMaxCaption = nullptr;
    QListWidget *lbSysVars = nullptr;
    QListWidget *lbStatusVars = nullptr;
    QPushButton *btnApply = nullptr;
    QPushButton *btnCancel = nullptr;
    QPushButton *btnHelp = nullptr;
    // The last refusal of Apply, as shown to the user.
    QString LastError;

    static int RefreshIndexOf(std::uint32_t ms);
    static std::uint32_t RefreshTimeOf(int index);

    // Use Create: there is one dialog.
    explicit TfrmGraphSettings(QWidget *owner);

private:
    void TypeRule();
    void Forget();

    struct TLabelled {
        QLabel *Label = nullptr;
        QLabel *Info = nullptr;
    };
    QGroupBox *gbGlobal = nullptr, *gbValue = nullptr, *gbMinMax = nullptr, *gbSys = nullptr, *gbStatus = nullptr;
    TLabelled m_type, m_caption, m_display, m_refresh, m_valueFormula, m_unit, m_valueCaption, m_min, m_max,
        m_autoExtend, m_maxFormula, m_maxCaption;
    TStringList m_status, m_config;
};

} // namespace vnt
