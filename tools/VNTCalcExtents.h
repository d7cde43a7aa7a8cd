#pragma once
// The extent calculator of the table editor: estimates of blob sizes and fill
// factors per column, the expected rows and growth, and the resulting first
// and next extent in kilobytes, which "Übernehmen" hands to the editor. It
// stays on top and does not block the editor.
#include "ui/VLForm.h"

#include <cstdint>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace vnt {

class TVNTStringGrid;
class TVNTTreeNode;
struct TExtentResult;

class TfrmCalcExtents : public TfrmVLForm {
    Q_OBJECT
public:
    explicit TfrmCalcExtents(QWidget *parent = nullptr);

    enum TGridCol : int { gcName = 0, gcType = 1, gcValue = 2 };

    // The table node: the row estimate becomes the engine's row count and the
    // growth 10; the grids are filled once the column folder is known too.
    void SetTabNode(TVNTTreeNode *node);
    void SetFieldNode(TVNTTreeNode *node);
    void SetIndexNode(TVNTTreeNode *node) { m_indexes = node; }
    // Reads the columns' blob and fill estimates from the engine into the grids.
    void FillGrids();
    void actCalculateExecute();
    void actAcceptExecute();

    std::function<void(std::int64_t first, std::int64_t next)> OnAccept;
    std::function<void()> OnDestroyed;

    void InitLanguage() override;
    void FormShow() override;
    bool FormCloseQuery() override;
    void FormDestroy() override;

    QGroupBox *gbParameter = nullptr;
    QLabel *lblRowCount = nullptr, *lblGrow = nullptr, *lblBlobs = nullptr, *lblVarchar = nullptr;
    QLineEdit *edtRowCount = nullptr, *edtGrow = nullptr;
    QCheckBox *cbxMitIndex = nullptr;
    TVNTStringGrid *sgBlobs = nullptr, *sgVarchar = nullptr, *sgCalc = nullptr;
    QAction *actCalculate = nullptr, *actAccept = nullptr;

private:
    // What the user is told when an estimate is refused; empty when nothing is said.
    QString RefusalText(const TExtentResult &r) const;
    void ResetGrid(TVNTStringGrid *grid);
    void AddRow(TVNTStringGrid *grid, const std::string &name, const std::string &type, int value);
    void CellChanged(TVNTStringGrid *grid, int col, int row);
    TVNTTreeNode *m_table = nullptr, *m_columns = nullptr, *m_indexes = nullptr;
    bool m_analysing = false;
};

} // namespace vnt
