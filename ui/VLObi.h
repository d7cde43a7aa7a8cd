#pragma once
// Base of every detail form that shows one object's property record in the
// object inspector and lets the user change and save it, asking the engine's
// rules about hidden entries, drop-downs, accepted values and edit rights.
#include "ui/VLForm.h"
#include "ui/VNTObiRules.h"

#include <memory>

namespace vnt {

class TVNTDataInspector;
class TNodeData;

class TVLObiBehaviour : public TVLFormBehaviour {
public:
    TVLObiBehaviour(QWidget *self, const QString &name);
    ~TVLObiBehaviour() override;

    // Hooks, in the order of the form's own table.
    virtual bool CheckObiFieldValue(IVNTDetailData *data, const QString &kind, const QString &field, QString &value,
                                    int &errorId, int &confirmId, bool &changed);
    virtual void CreateDetailData(Ref<IVNTDetailData> &data) = 0;
    virtual bool DatenPruefen();
    virtual bool DatenSpeichern(bool ask);
    virtual bool NeuerSatz();
    virtual bool ObiDatenSpeichern();
    virtual void CheckObiFreigabe();
    virtual void InitDynDaten();
    virtual void LoadDetailData();
    virtual void NeuenSatzLoeschen();
    virtual void SetCustAlias(const QString &kind, IVNTDetailData *data);
    virtual void SetCustDrops(const QString &kind, IVNTDetailData *data);
    virtual void SetObiFreigabe(IVNTDetailData *data, TStringList &list, int mode);
    virtual void SetPermission();
    virtual void SetUnvisibleFields(const QString &kind, QStringList &list);

    void InitLanguage() override;
    void ReadPosition() override;
    void SavePosition() override;
    void CloseForm() override;
    void DSLocked() override;
    void Id_ListChange(TStringList *sender) override;
    void SetDataChanged(bool value) override;
    bool CanClose() override;
    bool Clear() override;
    bool Loeschen(TStringList &ids) override;
    void FormShow() override;
    void FormClose(TCloseAction &action) override;
    void FormDestroy() override;
    bool FormKeyDown(QKeyEvent *event) override;

    void actAendernExecute() { LockDS(); }
    void actSpeichernExecute();
    void actZurueckExecute();

    // The engine's rules: set explicitly, else those of the connection's catalogue view.
    void SetRules(std::shared_ptr<IVNTObiRules> rules) { m_rules = std::move(rules); }
    IVNTObiRules *Rules();

    TVNTDataInspector *Obi = nullptr;
    QWidget *pnlObi = nullptr;
    QAction *actAendern = nullptr, *actSpeichern = nullptr, *actZurueck = nullptr;
    QPushButton *btnSpeichern = nullptr, *btnZurueck = nullptr;
    QStringList FHiddenFields;
    Ref<IVNTDetailData> FDetailData;

    std::function<void(TVLObiBehaviour *, IVNTDetailData *)> OnLoadData;
    std::function<void(TVLObiBehaviour *, IVNTDetailData *)> OnSaveData;
    std::function<bool(TVLObiBehaviour *, IVNTDetailData *)> OnIsNew;
    std::function<void(TVLObiBehaviour *, IVNTDetailData *)> OnDelNewData;

protected:
    // The show's loading of the record into the inspector; false when there is no
    // connection or no id to show, and the rest of the show is skipped.
    bool LoadShownRecord();
    // True where the record made for a show is the form's alone, so that it
    // becomes the working record itself instead of being copied into it.
    virtual bool TakesShownRecord() const { return false; }
    void ObiFieldChange(const QString &field, const QString &value, bool &ok);
    void ObiError(std::uint16_t code);
    void ObiFieldsLoaded(std::vector<TNodeData *> &rows);

private:
    std::shared_ptr<IVNTObiRules> m_rules;
    std::shared_ptr<IVNTObiRules> m_connRules;
    void *m_connRulesFor = nullptr;
};

class TfrmVLObi : public TVLDialogOf<TVLObiBehaviour> {
    Q_OBJECT
public:
    explicit TfrmVLObi(QWidget *parent = nullptr, const QString &name = QStringLiteral("frmVLObi"));
};

} // namespace vnt
