#pragma once
// The modal dialog with which a debug run starts: a call built from typed
// parameter values, an SQL statement of the user's own, or waiting for another
// application's call, optionally only from a given host and user.
#include "ui/VLForm.h"

#include <string>

class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QRadioButton;
class QTabWidget;
class QsciScintilla;

namespace vnt {

class TVNTSqlLexer;
class TVNTStringGrid;

class TfrmDebugOptions : public TfrmVLForm {
    Q_OBJECT
public:
    explicit TfrmDebugOptions(QWidget *parent = nullptr);

    enum TLaunchPage : int { lpParams = 0, lpSql = 1, lpExternal = 2 };
    enum TParamCol : int { pcNo = 0, pcName = 1, pcType = 2, pcValue = 3, pcExpression = 4 };

    void SetConn(const Ref<IVNTConnection> &conn) override;
    void SetObjType(int objectType);
    int ObjectType() const { return m_objectType; }
    // Reads the routine's name and parameters once connection, object type and
    // routine id are all there.
    void ReadVars();
    // Builds the call from the parameter rows into mmoSP.
    void RefreshSQL();
    void actOkExecute();
    // Switches pages as a user does (refused moves for triggers and events stay put).
    void SelectPage(int page);
    // Toggles the expression mark of a data row.
    void ToggleExpression(int row);
    // The user left the grid's stored cell for another.
    void CellChanged(int col, int row);

    std::string RoutineName;
    int LaunchPage = lpParams;
    std::string Script;
    std::string HostFilter, UserFilter;

    void InitLanguage() override;
    void Id_ListChange(TStringList *list) override;
    void SettingChange() override;
    void FitColumnTitles();
    void ReadPosition() override;
    void SavePosition() override;

    QTabWidget *pcLaunch = nullptr;
    QWidget *tsParams = nullptr, *tsSql = nullptr, *tsExternal = nullptr;
    QLabel *lblParams = nullptr, *lblSql = nullptr, *lblExternal = nullptr, *lblOptions = nullptr;
    QLabel *lblHost = nullptr, *lblUser = nullptr;
    TVNTStringGrid *sgParams = nullptr;
    QPlainTextEdit *mmoSP = nullptr;
    QsciScintilla *smmoSql = nullptr;
    TVNTSqlLexer *ssqls = nullptr;
    QGroupBox *gbOptions = nullptr;
    QRadioButton *rbAny = nullptr, *rbUser_Host = nullptr;
    QComboBox *cbHost = nullptr, *cbUser = nullptr;
    QAction *actOk = nullptr;
    QPushButton *btnOk = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void filterChoice();
    void pageChanging(int page);
    int m_objectType = 0;
    int m_gridCol = -1, m_gridRow = -1;
    QString m_gridText;
    int m_prevPage = lpParams;
    bool m_pageGuard = false;
};

} // namespace vnt
