#pragma once
// The object inspector: a two-column grid ("Felder" / "Werte") that shows the
// entries of one property record row by row, checks every value against its
// entry's type, limits, value list and mask, maps stored values to display
// aliases, and reports changes to its owner through events. A QTreeView with
// our own model (TVNTInspectorModel) and delegate (TObiEditDelegate).
#include "core/interfaces/IVNTDetailData.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QStringList>
#include <QTreeView>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vnt {

class TVNTDataInspector;
class TObiEditDelegate;

// Raised by the by-name operations while no record is loaded.
class ENoDataAvailable : public std::runtime_error {
public:
    ENoDataAvailable();
};

// Error bits of a value check.
enum : std::uint16_t {
    ebInvalid = 1,   // not convertible / not valid here
    ebTooSmall = 2,  // below the lower limit
    ebTooLarge = 4,  // above the upper limit
    ebNotInList = 8, // not in the value list, or a mask digit missing
    ebTooLong = 32,  // longer than allowed
    ebAlias = 64,    // the alias list does not match the value list
};

// Option bits of a row.
enum : std::uint8_t { obShown = 1, obEditable = 2, obEmphasised = 4 };

// One row of the inspector.
class TNodeData {
public:
    explicit TNodeData(TVNTDataInspector *inspector);

    TVNTDataInspector *FInspector;
    QString FFieldName;
    QString FCaption;
    QString FHint;
    QString FForeignField;
    QString FForeignText;
    QString FDefault;
    QString FMask;
    QString FValue;
    int FBorder = 0;
    int FIndex = 9999;
    int FMaxLength = -1;
    std::int64_t FMinInt = -1, FMaxInt = -1;
    double FMinDate = 0, FMaxDate = 0;
    QStringList FValueList;
    std::uint8_t FOptions = 0;
    int FDataType = 1;
    bool FCheckOn = true;
    bool FMasked = false;
    bool FRequired = false;
    bool FNewValues = false;
    bool FMultiValue = false;
    std::uint16_t FErrorBits = 0;
    QStringList FAliasList;
    QColor FColor;
    QColor FTextColor;
    int FRow = -1; // position in the grid, -1 when not shown
    std::function<void(TNodeData *, std::uint16_t)> FOnError;

    void SetOptions(std::uint8_t value) { FOptions = value; }
    bool Editable() const { return FOptions & obEditable; }
    bool Shown() const { return FOptions & obShown; }
    // Assigns a value through the check; a refused value leaves the old one.
    void SetValue(const QString &text);
    // Checks (and may normalise) a value; returns one error bit or 0.
    std::uint16_t CheckValue(QString &text) const;
    int ValueIndex(const QString &text) const;
    int AliasIndex(const QString &text) const;
    void SetRangeValue(int index, const QString &text);
    // The comma-separated value as the comma list of the aliases at the same positions.
    QString ValueLst2Alias() const;
    void ResetError() { FErrorBits = 0; }
    // The text the value cell shows.
    QString DisplayText() const;
    // The mask's first ";"-field.
    QString MaskField() const { return FMask.section(';', 0, 0); }
};

// The grid's model: one row per shown TNodeData, three columns.
class TVNTInspectorModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TVNTInspectorModel(TVNTDataInspector *inspector);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    TNodeData *Row(int row) const;
    void Reset(std::vector<std::unique_ptr<TNodeData>> rows);
    void RowChanged(int row);
    void HeaderChanged() { emit headerDataChanged(Qt::Horizontal, 0, 2); }
    const std::vector<std::unique_ptr<TNodeData>> &Rows() const { return m_rows; }

private:
    TVNTDataInspector *m_inspector;
    std::vector<std::unique_ptr<TNodeData>> m_rows;
};

class TVNTDataInspector : public QTreeView {
    Q_OBJECT
public:
    explicit TVNTDataInspector(QWidget *parent = nullptr);
    ~TVNTDataInspector() override;

    // Texts of the grid (the owning form sets them from the text table).
    static QString sFieldsCaption;
    static QString sValuesCaption;
    static QString sNoData;

    // Events.
    std::function<void(TVNTDataInspector *, std::uint16_t)> OnError;
    std::function<void(TVNTDataInspector *)> OnDataChange;
    std::function<void(TVNTDataInspector *, std::vector<TNodeData *> &)> OnFieldsLoaded;
    std::function<void(TVNTDataInspector *, const QString &field, const QString &value, bool &ok)> OnFieldChange;
    std::function<QString(TVNTDataInspector *, const QString &server, const QString &table, const QString &idName,
                          const QString &key, const QString &id)>
        OnForeignValue;
    std::function<void(TVNTDataInspector *, bool &doStart)> OnStartFromBeginning;

    // Properties.
    QString ForeignDBName;
    QString Server;
    bool AutoDefault = true;
    bool ValidateInput = false;
    bool TestAllFieldExits = false;
    Ref<IVNTDetailData> IntfDataSet;
    QColor Color = QColor(0xFF, 0xFB, 0xF0); // cream
    QColor FontColor = Qt::black;

    QString Tablename() const { return m_tablename; }
    void SetTablename(const QString &v);
    QString ID_Name() const { return m_idName; }
    void SetID_Name(const QString &v);
    int Identifier() const { return m_identifier; }
    void SetIdentifier(int v);
    bool Modified() const { return m_modified; }
    void SetModified(bool v);
    bool DataLoaded() const { return m_dataLoaded; }
    bool Loading() const { return m_loading; }
    double ColWidth_Field() const { return m_colFraction; }
    void SetColWidth_Field(double fraction);

    // By-name operations (exact, case-sensitive names).
    QString GetValueByName(const QString &name) const;
    void SetValueByName(const QString &name, const QString &value);
    void SetOptionByName(const QString &name, std::uint8_t options);
    void SetColorByName(const QString &name, const QColor &c);
    void SetTextColorByName(const QString &name, const QColor &c);
    void FocusByName(const QString &name);
    void FocusFirstEditField();
    void FocusNext();
    void FocusNextEditField(bool repeat);
    QString GetFieldName(int index) const;
    int GetRowCount() const;
    void DisableEditing();
    // Ends an open edit, taking its value; true when none was open.
    bool Refresh();
    void InitLanguage();
    void LoadDataset();

    // Commits an edited text of a row (the editors' way back).
    void DoNewText(TNodeData *row, const QString &text);
    // The display text of a foreign key.
    QString GetForeignValue(const QString &lookup, const QString &value) const;
    TNodeData *RowByName(const QString &name) const;
    TNodeData *FocusedRow() const;
    TVNTInspectorModel *Model() const { return m_model; }
    TObiEditDelegate *Delegate() const { return m_delegate; }
    // Opens the editor of a row (column 2).
    void EditRow(TNodeData *row);

protected:
    virtual void DoError(std::uint16_t code);
    virtual void DoFieldChange(const QString &field, const QString &value, bool &ok);
    virtual void DoFieldsLoaded(std::vector<std::unique_ptr<TNodeData>> &rows);
    virtual void DoStartFromBeginning(bool &doStart);
    void FieldError(TNodeData *row, std::uint16_t bits);

    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend class TNodeData;
    void loadIntfDataSet();
    void layoutColumns();
    void checkLoaded() const;
    void columnResized(int column, int oldSize, int newSize);

    TVNTInspectorModel *m_model;
    TObiEditDelegate *m_delegate;
    QString m_tablename, m_idName;
    int m_identifier = -1;
    bool m_modified = false;
    bool m_dataLoaded = false;
    bool m_loading = false;
    bool m_layouting = false;
    double m_colFraction = 0.5;
    QHash<QString, int> m_captionWidths;
    QFont m_widthsFont;
};

} // namespace vnt
