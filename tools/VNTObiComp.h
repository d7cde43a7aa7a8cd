#pragma once
// The detail forms of the schema compare: one object's property records of two
// databases in two inspectors side by side, the rows whose values differ
// highlighted in both. The forms only display; nothing they show is stored.
#include "ui/VLObi.h"

#include <QStringList>
#include <functional>
#include <memory>

class QListWidget;
class QSplitter;

namespace vnt {

class TVNTDataInspector;

class TVLObiCompBehaviour : public TVLObiBehaviour {
public:
    TVLObiCompBehaviour(QWidget *self, const QString &name);
    ~TVLObiCompBehaviour() override;

    // The form's kind key (inspector table name and factory kind) and caption text.
    void SetKind(const QString &kindKey, int captionId, const QString &captionDefault);
    QString KindKey() const { return m_kindKey; }

    virtual void CreateDetailDataVgl(Ref<IVNTDetailData> &data);
    virtual void LoadDetailDataVgl() {}
    // A new record of the kind from the second connection's detail factory.
    virtual bool AnlegenVgl(Ref<IVNTDetailData> &data);
    void SetConnVgl(const Ref<IVNTConnection> &conn);
    Ref<IVNTConnection> ConnVgl() const { return m_connVgl; }

    void CreateDetailData(Ref<IVNTDetailData> &data) override;
    bool Anlegen(Ref<IVNTDetailData> &data) override;
    void InitDynDaten() override;
    // The kind's value lists and display names, joined once per side's rules.
    void SetCustDrops(const QString &kind, IVNTDetailData *data) override;
    void SetCustAlias(const QString &kind, IVNTDetailData *data) override;
    void AlignComponents() override;
    void InitLanguage() override;
    void ReadPosition() override;
    void SavePosition() override;
    void Id_ListChange(TStringList *sender) override;
    bool Clear() override;
    void FormShow() override;
    void FormDestroy() override;
    bool DatenSpeichern(bool) override { return true; } // nothing is stored
    // Shows another object's records in the form while it stays visible: the
    // same as emptying the form and showing it again.
    void ShowInPlace(const std::string &id);
    void actZurueckVglExecute();

    // The compared databases: a field whose values are their names is no difference.
    void SetDatabases(const QString &first, const QString &second);
    // The names of the highlighted rows (both inspectors carry the same).
    QStringList Highlighted() const { return m_highlighted; }

    QSplitter *spObi = nullptr;
    QWidget *pnlComp = nullptr;
    TVNTDataInspector *ObiVgl = nullptr;
    double ObiLeftWidth = 0.5;
    Ref<IVNTDetailData> DetailDataVgl;
    Ref<IVNTDetailData> CurDataVgl;
    QStringList UnvisibleFieldsVgl;
    std::function<void(TVLObiCompBehaviour *, IVNTDetailData *)> OnLoadDataVgl;
    // A record of its own for a side (1 or 2) of the shown object, already holding
    // what the opener keeps of it; null when nothing is kept, and the form makes
    // a new record of its kind instead.
    std::function<Ref<IVNTDetailData>(int side)> OnKeptRecord;

protected:
    // A show's record is a copy of the kept one made for that show.
    bool TakesShownRecord() const override { return true; }
    // Runs f with the second connection's engine rules in place of the first's.
    void WithRulesVgl(const std::function<void()> &f);
    // The rules of a side's connection, which keep the lists they answered (see there).
    std::shared_ptr<IVNTObiRules> SideRules(int side);
    void Highlight();
    // Counts a difference that no inspector row shows (an index's columns).
    void MarkDifference(const QString &name);
    virtual void ShowSides();
    // The show's work on the records, for a form that is already visible.
    virtual void ShowAgain();
    // The show's part for the second side.
    void ShowSecond();

private:
    QString m_kindKey;
    int m_captionId = 0;
    QString m_captionDefault;
    QString m_database1, m_database2;
    Ref<IVNTConnection> m_connVgl;
    QStringList m_highlighted;
    std::shared_ptr<IVNTObiRules> m_sideRules[2];
    IVNTConnection *m_sideRulesFor[2] = {nullptr, nullptr};
};

class TfrmVLObiComp : public TVLDialogOf<TVLObiCompBehaviour> {
    Q_OBJECT
public:
    TfrmVLObiComp(const QString &name, const QString &kindKey, int captionId, const QString &captionDefault);
};

// The index form: each side also lists the table's columns, checked when the
// side's index holds them, and shows the index-column record of a clicked one.
class TfrmIndexCompDetail : public TfrmVLObiComp {
    Q_OBJECT
public:
    TfrmIndexCompDetail();

    bool Clear() override;
    void AlignComponents() override;
    void ReadPosition() override;
    void SavePosition() override;
    void InitLanguage() override;
    void FormShow() override;
    void FormDestroy() override;

    QListWidget *clbFields = nullptr, *clbFieldsVgl = nullptr;
    TVNTDataInspector *ObiFeld = nullptr, *ObiFeldVgl = nullptr;
    QSplitter *spSide = nullptr, *spSideVgl = nullptr;
    double ObiHeight = 0.33, ClbHeight = 0.33;
    // Column names of the indexed table on each side (the compare tree's nodes as objects).
    TStringList FieldList, FieldListVgl;
    std::function<void(TfrmIndexCompDetail *, TStringList &)> OnGetFields, OnGetFieldsVgl;

    void ClickField(bool second, int row);

protected:
    void ShowAgain() override;

private:
    void GetFieldLists();
    void FillSide(bool second);
    void MarkColumns();
};

} // namespace vnt
