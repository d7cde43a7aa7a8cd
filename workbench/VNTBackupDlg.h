#pragma once
// The database backup dialog "DB-Backup": options (data, drop statements), the
// object kinds and, per kind, the objects to back up, and the number of parallel
// workers. The restore dialog shares its kind boxes and object pages.
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/VNTIntfDB.h"
#include "ui/VLForm.h"
#include "workbench/VNTSqlCommand.h"

#include <array>
#include <cstdint>
#include <string>

class QCheckBox;
class QGridLayout;
class QLabel;
class QGroupBox;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace vnt {

class TSettingsDefinition;

// Option and kind bits of backups and restores, as the contract names them.
namespace bk {
enum : std::uint32_t { WithData = TBackupOptions::OptWithData, DropStatements = TBackupOptions::OptDrops };
using enum TBackupOptions::TKind;
} // namespace bk

// "Es wurde nichts zum Sichern oder Zurückspielen ausgewählt."
inline constexpr int kNothingChosenText = 64100;
// The restore's questions: a file without this program's end lines (%s the
// file), and dropping a database that holds more than the backup (%s the
// database, %l the objects lost, one a line).
inline constexpr int kUncheckedFileQuestion = 64110;
inline constexpr int kDropDatabaseQuestion = 64111;
inline constexpr int kInPlaceQuestion = 64160;

// The eight kinds in list order: tables, views, functions, procedures, triggers,
// sequences, synonyms, events.
struct TBackupKind {
    std::uint16_t Bit;
    int TextId;
    std::uint32_t Capability; // GetObjects bit the engine must offer
    TStringList TVNTObjectLists::*List;
};
const std::array<TBackupKind, 8> &BackupKinds();

// The frame shared by the backup and restore dialogs: a page control in the
// form's client area whose first page holds the options group (data, drop
// statements, worker count) and the kind boxes, then one page of checkable
// objects per kind.
class TKindPages {
public:
    void Build(TVLFormBehaviour &form, int threads);
    void InitLanguage(TVLLangBehaviour &texts);
    // Hides the form's message memo and what toggles it.
    static void HideMessages(TVLFormBehaviour &form);
    // The data and drop boxes into `options`.
    void ReadOptions(TBackupOptions &options) const;
    // A kind's page is shown exactly when its box is checked and visible.
    void SyncPages();
    // Bits of the checked boxes, visible or not.
    std::uint16_t CheckedKinds() const;
    // The checked entries of a kind's list with their tags.
    TStringList CheckedEntries(int kind) const;
    int EntryCount(int kind) const;
    void Fill(int kind, const TStringList &entries, bool checked);

    std::array<QCheckBox *, 8> cbxKind{};
    std::array<QWidget *, 8> tsKind{};
    std::array<QListWidget *, 8> clbKind{};
    std::array<QPushButton *, 8> btnAll{}, btnNone{};
    QTabWidget *Tabs = nullptr;
    QGroupBox *grpOptions = nullptr, *grpObjects = nullptr;
    QGridLayout *OptionsGrid = nullptr; // rows 0-2 taken; further rows for the owner
    QCheckBox *cbxData = nullptr, *cbxDrop = nullptr;
    QLabel *lblThreads = nullptr;
    QSpinBox *sedtThreads = nullptr;
    QPushButton *btnOk = nullptr;
};

class TfrmDBBackup : public TfrmVLForm {
    Q_OBJECT
public:
    explicit TfrmDBBackup(QWidget *parent = nullptr);

    void SetOptions(std::uint32_t options);
    void SetObjects(std::uint16_t kinds);
    void SetThreadCount(int count);
    void SetConn(const Ref<IVNTConnection> &conn) override;
    void InitLanguage() override;
    void FormShow() override;
    // "Ok": reads the choices and closes with OK.
    void btnOkClick();

    const TBackupOptions &Chosen() const { return m_chosen; }
    std::uint32_t Options() const { return m_chosen.OptionWord(); }
    std::uint16_t Objects() const { return m_chosen.Kinds; }
    int ThreadCount() const { return m_threads; }
    // The chosen objects per kind; an empty list means all objects of the kind.
    const TVNTObjectLists &Lists() const { return m_lists; }

    QTabWidget *pcBackup = nullptr;
    QCheckBox *cbxData = nullptr, *cbxDrop = nullptr;
    QSpinBox *sedtThreads = nullptr;
    QGroupBox *grpOptions = nullptr, *grpObjects = nullptr;
    QPushButton *btnOk = nullptr;
    TKindPages Kinds;

private:
    TBackupOptions m_chosen;
    int m_threads = 5;
    TVNTObjectLists m_lists;
};

// The whole backup step of an editor frame: the dialog preset from the settings
// and bound to `conn`; on OK the settings take the choices and `command` is the
// DB_BACKUP job with the chosen objects. False on Cancel (nothing changed).
bool RunBackupDialog(QWidget *parent, const Ref<IVNTConnection> &conn, TSettingsDefinition &settings,
                     TSqlCommand &command);

} // namespace vnt
