#pragma once
// The dialogs of table unloads and loads: "Tabelle entladen" (target file,
// delimiter, header line, row range, WHERE clause), "Tabelle laden" (source file,
// delimiter, emptying the table first, lines to skip, the mapping of file fields
// to table columns) and the path chooser for files on the server side. Their
// choices are written to the settings object, the defaults of the next use.
#include "ui/VLForm.h"
#include "ui/VLLang.h"

#include <functional>
#include <string>
#include <vector>

class QAbstractProxyModel;
class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QTreeView;
class QsciScintilla;

namespace vnt {

class TSettingsDefinition;

// Chooses a file or folder for a server-side file.
class TfrmNetpath : public TfrmVLLang {
    Q_OBJECT
public:
    explicit TfrmNetpath(QWidget *parent = nullptr);

    // Keeps a path and selects its folder in the tree; false when it does not exist.
    bool SetPath(const std::string &path);
    const std::string &Path() const { return m_path; }
    void InitLanguage() override;
    void FormShow() override;
    // The selected list item becomes the path; nothing selected: stays open.
    void actOkExecute();

    QTreeView *tvFolders = nullptr;
    QTreeView *lvFiles = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnAbbruch = nullptr;
    QPushButton *btnHilfe = nullptr;

private:
    QFileSystemModel *m_dirs = nullptr;
    QFileSystemModel *m_files = nullptr;
    QAbstractProxyModel *m_fileList = nullptr; // m_files with sizes and dates in the program's language
    std::string m_path;
};

class TfrmUnloadTable : public TfrmVLLang {
    Q_OBJECT
public:
    explicit TfrmUnloadTable(QWidget *parent = nullptr);

    void SetSettings(TSettingsDefinition *settings) { m_settings = settings; }
    void SetTablename(const std::string &name);
    void SetToServer(bool on);
    void SetFilePath();
    void InitLanguage() override;
    void FormShow() override;
    void btnBrowseClick();
    void cbxAllClick();
    void btnOkClick();

    // After OK.
    const std::string &FileName() const { return m_fileName; }
    const std::string &Where() const { return m_where; }

    // Replaces the file choosers (tests); unset: the desktop's and TfrmNetpath.
    std::function<QString()> AskClientFile;
    std::function<QString()> AskServerPath;

    QLineEdit *edtTablename = nullptr;
    QLineEdit *edtFilename = nullptr;
    QLineEdit *edtDelimiter = nullptr;
    QPushButton *btnBrowse = nullptr;
    QCheckBox *cbxHeader = nullptr;
    QGroupBox *gbRows = nullptr;
    QCheckBox *cbxAll = nullptr;
    QSpinBox *seFrom = nullptr;
    QSpinBox *seTo = nullptr;
    QGroupBox *gbWhere = nullptr;
    QsciScintilla *smmoWhere = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
    QLabel *lblTable = nullptr;
    QLabel *lblFile = nullptr;
    QLabel *lblDelimiter = nullptr;

private:
    TSettingsDefinition *settings() const;
    TSettingsDefinition *m_settings = nullptr;
    std::string m_table;
    bool m_toServer = false;
    std::string m_fileName;
    std::string m_where;
};

class TfrmLoadTable : public TfrmVLForm {
    Q_OBJECT
public:
    explicit TfrmLoadTable(QWidget *parent = nullptr);

    void SetSettings(TSettingsDefinition *settings) { m_settings = settings; }
    void SetConn(const Ref<IVNTConnection> &conn) override;
    void SetTablename(const std::string &name);
    void SetFromServer(bool on);
    void SetFileName(const std::string &name);
    void SetFilePath();
    void LoadTableFields();
    void InitLanguage() override;
    void FormShow() override;
    void actAuswaehlenExecute();
    void SetPermission();
    void clbFieldsClickCheck(int row);
    void sbtnUpClick();
    void sbtnDownClick();
    void actOkExecute();

    // After OK: the chosen file and the checked columns in their order (empty: 1 : 1).
    const std::string &FileName() const { return m_fileName; }
    const std::vector<std::string> &Columns() const { return m_columns; }

    std::function<QString()> AskClientFile;
    std::function<QString()> AskServerPath;

    QTabWidget *pcLoad = nullptr;
    QLineEdit *edtTablename = nullptr;
    QLineEdit *edtFilename = nullptr;
    QLineEdit *edtDelimiter = nullptr;
    QPushButton *btnAuswaehlen = nullptr;
    QCheckBox *cbxDelete = nullptr;
    QSpinBox *seSkip = nullptr;
    QLabel *lblSkip = nullptr;
    QLabel *lblLines = nullptr;
    QLabel *lblDuplicates = nullptr;
    QComboBox *cbDuplicates = nullptr;
    QCheckBox *cbxAll = nullptr; // "1 : 1"
    QListWidget *clbFields = nullptr;
    QToolButton *sbtnUp = nullptr;
    QToolButton *sbtnDown = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
    QLabel *lblTable = nullptr;
    QLabel *lblFile = nullptr;
    QLabel *lblDelimiter = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TSettingsDefinition *settings() const;
    void moveField(int from, int to);
    TSettingsDefinition *m_settings = nullptr;
    std::string m_table;
    bool m_fromServer = false;
    std::string m_fileName;
    std::vector<std::string> m_columns;
};

// The default folder of client-side files: the setting, else the program's
// folder (the per-user folder when that cannot be written); kept in the setting.
std::string DefaultLoadFolder(std::string &setting);
// The file name part a table gives: its name without the owner it may be
// qualified with ('joe'.stock gives stock).
std::string TableFileStem(const std::string &table);

// Where the open dialogs of restores and loads start: the configured backup
// folder, else the per-user folder.
QString BackupFolder();

// The load dialog of a table, bound to its connection: on OK the file and the
// chosen columns joined by ","; false when cancelled.
bool RunLoadDialog(QWidget *parent, TSettingsDefinition *settings, const Ref<IVNTConnection> &conn,
                   const std::string &table, bool fromServer, std::string &file, std::string &columns);

} // namespace vnt
