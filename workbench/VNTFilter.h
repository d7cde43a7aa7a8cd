#pragma once
// The filter dialog ("Filtermaske"): the WHERE clause of a select on one table,
// built row by row (column, operation, one or two values, AND/OR), each row
// rendered as a line of text by the engine. The rows are values owned by the
// dialog; the editor shows only their texts, so no painted or edited line ever
// refers to a row that was replaced or deleted.
#include "core/interfaces/VNTIntfDB.h"
#include "ui/VLForm.h"

#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace vnt {

enum class TFilterDialect { Standard, MySql };

// A filter row as WHERE text when the engine renders none: values are always
// literals (quotes doubled, for MySQL backslashes too), IN lists split at commas.
std::string RenderFilterLine(const TVNTFilterData &row, TFilterDialect dialect);

class TfrmFilter : public TfrmVLForm {
    Q_OBJECT
public:
    explicit TfrmFilter(QWidget *parent = nullptr);

    void SetConn(const Ref<IVNTConnection> &conn) override;
    void SetTablename(const std::string &table);
    // The lines with their rows, in order.
    std::vector<std::pair<std::string, TVNTFilterData>> GetFilter() const;
    int LineCount() const { return static_cast<int>(m_rows.size()); }
    // Editor line of the caret, from 1.
    int CurrentLine() const;
    void SetCurrentLine(int line);

    void actAddExecute();
    void actReplaceExecute();
    void actDeleteExecute();
    void actExecuteExecute();
    void SetPermission();

    void InitLanguage() override;
    void FormShow() override;
    void CloseForm() override;

    QGroupBox *gbDefinition = nullptr, *gbFilter = nullptr;
    QLabel *lblFeld = nullptr, *lblOperation = nullptr, *lblWert1 = nullptr, *lblWert2 = nullptr,
           *lblLink = nullptr;
    QComboBox *cbFeld = nullptr, *cbOperation = nullptr, *cbLink = nullptr;
    QLineEdit *edWert1 = nullptr, *edWert2 = nullptr;
    QPlainTextEdit *mmoFilter = nullptr;
    QAction *actAdd = nullptr, *actReplace = nullptr, *actDelete = nullptr, *actExecute = nullptr;

private:
    void listColumns();
    void fillOperations();
    int operandCount() const;
    // Builds a row from the controls; false when the engine cannot render it.
    bool buildRow(bool first, TVNTFilterData &row, std::string &text) const;
    void showRow(int line);
    void rewriteEditor();
    bool valuesFilled() const;

    std::string m_table;
    std::vector<TVNTFilterData> m_rows;
    std::vector<std::string> m_texts;
    bool m_updating = false;
};

} // namespace vnt
