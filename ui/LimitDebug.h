#pragma once
// The dialog an engine's routine instrumenter shows when the debug version of a
// routine would exceed the server's size limit: the user narrows the debugged
// lines and the variables the debugger may watch (some of them read-only).
#include "core/VNTStringList.h"
#include "ui/VLForm.h"

#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QsciScintilla;

namespace vnt {

class TVNTSqlLexer;

class TfrmLimitDebug : public TfrmVLForm {
    Q_OBJECT
public:
    explicit TfrmLimitDebug(QWidget *parent = nullptr);

    // The routine's full text (UTF-8, as the engine holds it).
    void SetSP(const std::string &text);
    // The routine's variables: declaration texts with a non-zero tag each. Read
    // only; the list must outlive the dialog.
    void SetVars(const TStringList &list);
    // Offsets (from 0, in bytes of the text handed to SetSP) of the first
    // character of the first and of the last selected line.
    int GetStartPos() const;
    int GetEndPos() const;

    // Chosen variables after Übernehmen; read-only ones carry the negated tag.
    TStringList SelVarList;

    void InitLanguage() override;
    void FormShow() override;
    void CloseForm() override;

    void actAddExecute();
    void actDelExecute();
    void actUebernehmenExecute();
    // Updates the line fields from the editor's selection.
    void SelectionChanged();

    QGroupBox *gbInfo = nullptr;
    QLabel *lblInfo = nullptr, *lblVars = nullptr, *lblReadOnly = nullptr, *lblSelVars = nullptr;
    QLabel *lblTextInfo = nullptr, *lblStartLine = nullptr, *lblEndLine = nullptr;
    QLabel *lblLineCount = nullptr, *lblTotal = nullptr;
    QListWidget *lbVars = nullptr;
    QListWidget *clbSelVars = nullptr;
    QLineEdit *edtStartLine = nullptr, *edtEndLine = nullptr;
    QsciScintilla *smmoSql = nullptr;
    TVNTSqlLexer *ssqls = nullptr;
    QAction *actAdd = nullptr, *actDel = nullptr, *actUebernehmen = nullptr;
    QPushButton *btnAdd = nullptr, *btnDel = nullptr, *btnUebernehmen = nullptr;

    // Offset of the first character of a line (from 1; beyond the last counts as the last).
    static int LineOffset(const std::string &text, int line);

private:
    void updateEnabling();
    int lineFromEdit(const QLineEdit *edit) const;

    std::string m_sql;
    const TStringList *m_vars = nullptr;
};

} // namespace vnt
