#pragma once
// The four detail forms the table editor docks beside its tree, one per kind of
// item: the table, a column, an index and a constraint. Each shows a working
// copy of the tree's record; "Speichern" writes it back into the tree, nothing
// reaches the server before the editor sends its script. The index form adds a
// check list of the table's columns and a second inspector for the index's
// column entries.
#include "core/VNTStringList.h"
#include "ui/VLObi.h"

#include <functional>

class QListWidget;
class QListWidgetItem;
class QSplitter;

namespace vnt {

class TCustomNodeInfo;

// The common part: a record kind made through the engine's detail factory.
class TfrmTabDetailBase : public TfrmVLObi {
    Q_OBJECT
public:
    TfrmTabDetailBase(const QString &name, const char *kind, int captionId, int questionId, int helpContext);

    bool Anlegen(Ref<IVNTDetailData> &data) override;
    void CreateDetailData(Ref<IVNTDetailData> &data) override { Anlegen(data); }
    void FormCreate() override;
    void InitLanguage() override;
    bool Loeschen(TStringList &ids) override;

    const char *Kind() const { return m_kind; }
    // The table's name (the editor's first id).
    std::string ObjKey;

private:
    const char *m_kind;
    int m_captionId, m_questionId;
};

class TfrmTabelleDetail : public TfrmTabDetailBase {
    Q_OBJECT
public:
    explicit TfrmTabelleDetail(QWidget * = nullptr)
        : TfrmTabDetailBase(QStringLiteral("frmTabelleDetail"), kind::Tabelle, 27000, 27001, 4300)
    {
    }
};

class TfrmFeldDetail : public TfrmTabDetailBase {
    Q_OBJECT
public:
    explicit TfrmFeldDetail(QWidget * = nullptr)
        : TfrmTabDetailBase(QStringLiteral("frmFeldDetail"), kind::Feld, 9000, 9001, 4400)
    {
    }
};

class TfrmConstrDetail : public TfrmTabDetailBase {
    Q_OBJECT
public:
    explicit TfrmConstrDetail(QWidget * = nullptr)
        : TfrmTabDetailBase(QStringLiteral("frmConstrDetail"), kind::Constraint, 5300, 5301, 0)
    {
    }
};

class TfrmIndexDetail : public TfrmTabDetailBase {
    Q_OBJECT
public:
    explicit TfrmIndexDetail(QWidget *parent = nullptr);
    ~TfrmIndexDetail() override;

    // Fills the list with the table's column names, each with its node record as object.
    std::function<void(TStringList &)> OnGetFields;
    void DoGetFields(TStringList &list);

    void AlignComponents() override;
    void InitLanguage() override;
    void ReadPosition() override;
    void SavePosition() override;
    void DSLocked() override;
    void SetDataChanged(bool value) override;
    bool Clear() override;
    bool DatenPruefen() override;
    bool NeuerSatz() override;
    bool ObiDatenSpeichern() override;
    void CheckObiFreigabe() override;
    void FormShow() override;
    void FormDestroy() override;
    // The form left edit mode: the column entries are no longer shown.
    void ClearEntries();

    // A check box of the list changed (by the user).
    void clbFieldsClick(QListWidgetItem *item);

    QSplitter *spIndex = nullptr; // its handles are spFields (1) and spObi (2)
    QListWidget *clbFields = nullptr;
    TVNTDataInspector *ObiFeld = nullptr;
    double FObiHeight = 0.33; // "OBIHEIGHT"
    double FClbHeight = 0.33; // "CLBHEIGHT"
    // Column names in case-insensitive order, each with its node record (TCustomNodeInfo *) as object.
    TStringList FFields;

private:
    IVNTDetailData *ColumnRecord(int item) const;
    // The shown entry of the selected item, or null.
    Ref<IVNTDetailData> ShownEntry() const;
    bool CheckObiFeld();
    void ApplyEntryRights(IVNTDetailData *entry);
    void ShowEntry(const std::string &name);
    void RebuildList(bool enableItems);
    void ObiFeldFieldChange(const QString &field, const QString &value, bool &ok);
    void splitterMoved(int index);
    bool m_filling = false;
    bool m_splitterEvents = true;
};

} // namespace vnt
