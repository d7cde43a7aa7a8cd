#pragma once
// The database restore dialog "DB-Zurückspeichern": the connection reads and
// analyses a backup file, the user chooses kinds and objects, whether to load the
// data and run the drop statements, the dbspace and logging mode of the new
// database and the number of workers. A file that cannot be read is reported
// with its path (and the engine's text, which names the line where it knows it).
#include "workbench/VNTBackupDlg.h"

class QComboBox;
class QLabel;

namespace vnt {

class TfrmDBRestore : public TfrmVLForm {
    Q_OBJECT
public:
    explicit TfrmDBRestore(QWidget *parent = nullptr);

    // The database a backup that names none goes into (the editor frame's);
    // set before the file.
    void SetTargetDatabase(const QString &database) { m_frameDatabase = database; }
    // Reads and analyses the backup file (once per name).
    void SetFileName(const QString &file);
    void CancelRead() { m_cancel = true; }
    void InitLanguage() override;
    void FormShow() override;
    void btnOkClick();

    QString FileName() const { return m_file; }
    QString Database() const { return m_database; }
    QString Delimiter() const { return m_delimiter; }
    const TBackupOptions &Chosen() const { return m_chosen; }
    std::uint32_t Options() const { return m_chosen.OptionWord(); }
    std::uint16_t Objects() const { return m_chosen.Kinds; }
    int LogMode() const { return m_logMode; }
    QString DBSpace() const { return m_dbspace; }
    int ThreadCount() const { return m_threads; }
    // The eight chosen lists and the index, grant and alter statements.
    const TVNTObjectLists &Lists() const { return m_lists; }
    // The error of the last reading; empty when it succeeded.
    QString ReadError() const { return m_readError; }

    QTabWidget *pcRestore = nullptr;
    QCheckBox *cbxData = nullptr, *cbxDrop = nullptr;
    QSpinBox *sedtThreads = nullptr;
    QComboBox *cbLogMode = nullptr, *cbDBSpace = nullptr;
    QLabel *lblLogMode = nullptr, *lblDBSpace = nullptr, *lblThreads = nullptr;
    QGroupBox *grpOptions = nullptr, *grpObjects = nullptr;
    QPushButton *btnOk = nullptr;
    TKindPages Kinds;

private:
    void readFile();
    void fillLogModes();

    QString m_file, m_database, m_delimiter, m_dbspace, m_readError;
    QString m_frameDatabase;
    TBackupOptions m_chosen;
    int m_logMode = -1;
    int m_threads = 5;
    bool m_cancel = false;
    TVNTObjectLists m_read; // as the file lists them
    TVNTObjectLists m_lists;
};

// The DB_RESTORE job of the dialog's choices, with its lists.
TSqlCommand RestoreCommand(const TfrmDBRestore &dialog);

// The whole restore step of an editor frame after the user chose `file`: false on
// Cancel; on OK `command` holds the job. A backup that names no database goes
// into `frameDatabase`, the frame's own (none: the restore refuses it).
bool RunRestoreDialog(QWidget *parent, const Ref<IVNTConnection> &conn, const QString &file, TSqlCommand &command,
                      const QString &frameDatabase = QString());

} // namespace vnt
