/*
 * Lets the user choose how a debug run starts: with parameter values that become a generated
 * script, with SQL of their own, or by waiting for a call from outside, filtered by host and user.
 * The connection, the object type and the id list arrive separately, and each arrival tries
 * ReadVars, which fills the parameter grid and enables the pages that fit the object type.
 * RefreshSQL then builds the script from the grid. OK stores the chosen page with its script or
 * filters in the fields the caller reads. The last visited grid cell is tracked so that the script
 * is rebuilt when a changed cell is left.
 */
#include "tools/VNTDebugOptions.h"

#include "core/VNTQtText.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "tools/VNTDebugModel.h"
#include "ui/VNTGrids.h"
#include "ui/VNTIniFile.h"
#include "ui/VNTSqlLexer.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vnt {

namespace {
// There are five widths but four keys: the width of the last column is not stored.
constexpr int kDefaultWidths[] = {50, 100, 103, 107, 44};
const char *const kWidthKeys[] = {"COL0_WIDTH", "COL1_WIDTH", "COL2_WIDTH", "COL3_WIDTH"};

} // namespace

TfrmDebugOptions::TfrmDebugOptions(QWidget *parent) : TfrmVLForm(parent, QStringLiteral("frmDebugOptions"))
{
    BorderStyle = TFormBorderStyle::bsDialog;
    Position = TFormPosition::poScreenCenter;
    resize(470, 400);
    auto *lay = new QVBoxLayout(pnlClient);
    lay->setContentsMargins(4, 4, 4, 4);
    pcLaunch = new QTabWidget(pnlClient);
    pcLaunch->setObjectName(QStringLiteral("pcLaunch"));
    lay->addWidget(pcLaunch);

    tsParams = new QWidget;
    auto *pl = new QVBoxLayout(tsParams);
    lblParams = new QLabel(tsParams);
    lblParams->setWordWrap(true);
    sgParams = new TVNTStringGrid(tsParams);
    sgParams->setObjectName(QStringLiteral("sgParams"));
    sgParams->SetColCount(5);
    sgParams->SetRowCount(1);
    sgParams->SetFixedCols(0);
    sgParams->SetFixedRows(1);
    sgParams->SetColorize(true);
    for (int c = 0; c < 5; ++c)
        sgParams->setColumnWidth(c, kDefaultWidths[c]);
    // Mouse presses arrive at the viewport and key presses at the grid itself, so eventFilter has
    // to watch both.
    sgParams->viewport()->installEventFilter(this);
    sgParams->installEventFilter(this);
    mmoSP = new QPlainTextEdit(tsParams);
    mmoSP->setObjectName(QStringLiteral("mmoSP"));
    mmoSP->setReadOnly(true);
    mmoSP->setMaximumHeight(60);
    pl->addWidget(lblParams);
    pl->addWidget(sgParams, 1);
    pl->addWidget(mmoSP);

    tsSql = new QWidget;
    auto *sl = new QVBoxLayout(tsSql);
    lblSql = new QLabel(tsSql);
    smmoSql = new QsciScintilla(tsSql);
    smmoSql->setObjectName(QStringLiteral("smmoSql"));
    ssqls = new TVNTSqlLexer(smmoSql);
    ssqls->SetDialect(TSqlDialect::sqlMySQL);
    smmoSql->setLexer(ssqls);
    smmoSql->setMarginWidth(0, 0);
    smmoSql->setMarginWidth(1, 0);
    smmoSql->setTabWidth(2);
    sl->addWidget(lblSql);
    sl->addWidget(smmoSql, 1);

    tsExternal = new QWidget;
    auto *el = new QVBoxLayout(tsExternal);
    lblExternal = new QLabel(tsExternal);
    gbOptions = new QGroupBox(tsExternal);
    auto *gl = new QGridLayout(gbOptions);
    lblOptions = new QLabel(gbOptions);
    rbAny = new QRadioButton(gbOptions);
    rbAny->setObjectName(QStringLiteral("rbAny"));
    rbUser_Host = new QRadioButton(gbOptions);
    rbUser_Host->setObjectName(QStringLiteral("rbUser_Host"));
    lblHost = new QLabel(gbOptions);
    lblUser = new QLabel(gbOptions);
    cbHost = new QComboBox(gbOptions);
    cbHost->setObjectName(QStringLiteral("cbHost"));
    cbUser = new QComboBox(gbOptions);
    cbUser->setObjectName(QStringLiteral("cbUser"));
    for (QComboBox *cb : {cbHost, cbUser}) {
        cb->setEditable(true);
        // Two empty entries as places for InitLanguage, which sets the texts of entries 0 and 1
        // and needs them to exist.
        cb->addItems({QString(), QString()});
        cb->setEnabled(false);
    }
    // Set before the toggled signals are connected, so filterChoice does not run here; that is why
    // the boxes were disabled by hand above.
    rbAny->setChecked(true);
    gl->addWidget(lblOptions, 0, 0, 1, 3);
    gl->addWidget(rbAny, 1, 0, 1, 3);
    gl->addWidget(rbUser_Host, 2, 0, 1, 3);
    gl->addWidget(lblHost, 3, 1);
    gl->addWidget(cbHost, 3, 2);
    gl->addWidget(lblUser, 4, 1);
    gl->addWidget(cbUser, 4, 2);
    el->addWidget(lblExternal);
    el->addWidget(gbOptions);
    el->addStretch(1);

    pcLaunch->addTab(tsParams, QString());
    pcLaunch->addTab(tsSql, QString());
    pcLaunch->addTab(tsExternal, QString());

    actOk = NewAction(QStringLiteral("actOk"), QStringLiteral("Formular"), QString());
    btnOk = AddBottomButton(actOk, QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    QObject::connect(actOk, &QAction::triggered, this, [this] { actOkExecute(); });
    // One change of choice toggles both buttons and runs filterChoice twice, which does no harm
    // because it only looks at the state of rbAny.
    QObject::connect(rbAny, &QRadioButton::toggled, this, [this] { filterChoice(); });
    QObject::connect(rbUser_Host, &QRadioButton::toggled, this, [this] { filterChoice(); });
    QObject::connect(pcLaunch, &QTabWidget::currentChanged, this, [this](int page) { pageChanging(page); });
    // A newly entered cell is handled after the selection settled.
    QObject::connect(sgParams->selectionModel(), &QItemSelectionModel::currentChanged, this,
                     [this](const QModelIndex &cur) {
                         // Editing goes off on every move, and CellChanged turns it on again for
                         // the value column alone, so the other columns stay read-only.
                         sgParams->SetOptions(sgParams->Options() & ~goEditing);
                         if (cur.isValid() && (cur.column() != m_gridCol || cur.row() != m_gridRow)) {
                             const int c = cur.column(), r = cur.row();
                             // Column and row are passed as copies, since the index must not be
                             // kept until the queued call runs.
                             QMetaObject::invokeMethod(this, [this, c, r] { CellChanged(c, r); }, Qt::QueuedConnection);
                         }
                     });
    sgParams->OnDrawCell = [this](QPainter &p, int col, int row, const QRect &rect, TGridDrawState state) {
        // The expression cell holds "x" or nothing and is painted as a check box; the other
        // columns and the title row are left alone here.
        if (col != pcExpression || row < 1)
            return;
        p.fillRect(rect, (state & gdSelected) ? sgParams->palette().color(QPalette::Highlight)
                                              : sgParams->CellBackground(col, row));
        QStyleOptionButton box;
        const int side = 13;
        // Centres the box: around a centre of 50 it starts at 44 and covers 13 pixels, up to 56.
        box.rect = QRect(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
        box.state = QStyle::State_Enabled
                    | (sgParams->GetCells(col, row) == QLatin1String("x") ? QStyle::State_On : QStyle::State_Off);
        sgParams->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &p, sgParams);
    };
    DropViewMenu();
}

void TfrmDebugOptions::InitLanguage()
{
    TfrmVLForm::InitLanguage();
    setWindowTitle(LocTxt(51500));
    pcLaunch->setTabText(lpParams, LocTxt(51501));
    pcLaunch->setTabText(lpSql, LocTxt(51502));
    pcLaunch->setTabText(lpExternal, LocTxt(51503));
    lblParams->setText(LocTxt(51504));
    lblSql->setText(LocTxt(51509));
    lblExternal->setText(LocTxt(51510));
    gbOptions->setTitle(LocTxt(51511));
    lblOptions->setText(LocTxt(51512));
    rbAny->setText(LocTxt(51513));
    rbUser_Host->setText(LocTxt(51514));
    lblHost->setText(LocTxt(51515));
    lblUser->setText(LocTxt(51516));
    // These entries are recognised by their text in actOkExecute, so both places must use the same
    // text numbers: entry 0 for no filter, entry 1 for the local host or user.
    cbHost->setItemText(0, LocTxt(51517));
    cbHost->setItemText(1, LocTxt(51518));
    cbUser->setItemText(0, LocTxt(51519));
    cbUser->setItemText(1, LocTxt(51520));
    // An editable box shows its own text beside the entries, so the chosen entry's text is put
    // there again in the new language.
    if (cbHost->currentIndex() >= 0)
        cbHost->setEditText(cbHost->itemText(cbHost->currentIndex()));
    if (cbUser->currentIndex() >= 0)
        cbUser->setEditText(cbUser->itemText(cbUser->currentIndex()));
    const int titles[] = {51505, 51506, 51507, 51508, 51521};
    for (int c = 0; c < 5; ++c)
        sgParams->SetCells(c, 0, LocTxt(titles[c]));
    // Only after the titles are set, because their widths are measured.
    FitColumnTitles();
    actOk->setText(LocTxt(1000));
    btnOk->setText(actOk->text());
}

void TfrmDebugOptions::SetConn(const Ref<IVNTConnection> &conn)
{
    TfrmVLForm::SetConn(conn);
    ReadVars();
}

void TfrmDebugOptions::SetObjType(int objectType)
{
    // The same type again would only repeat the queries of ReadVars.
    if (objectType == m_objectType)
        return;
    m_objectType = objectType;
    ReadVars();
}

void TfrmDebugOptions::Id_ListChange(TStringList *list)
{
    TfrmVLForm::Id_ListChange(list);
    ReadVars();
}

void TfrmDebugOptions::ReadVars()
{
    // The connection, type and id may come in any order; until all three are there, nothing is
    // read.
    if (!FConn || m_objectType == 0 || Id_List().Empty())
        return;
    const std::string id = Id_List()[0];
    bool numeric = false;
    // Converted to a number and back before it goes into the statement below, so text that is not
    // a number ends in a message instead of in the SQL.
    const long long routineId = QString::fromStdString(id).toLongLong(&numeric);
    if (!numeric) {
        AddMessage(LocTxt(62614).replace(QStringLiteral("%s"), Q(id)));
        return;
    }
    TData data;
    TStringList info;
    std::string err;
    const int rc = FConn->SelectResult("select feld_3,feld_2 from vnt_tab3 where feld_1=" + std::to_string(routineId),
                                       data, info);
    // Row 0 holds the column titles, so fewer than two rows means no routine with this id.
    if (rc != 0 || data.size() < 2 || data[1].empty()) {
        FConn->GetErrorText(err);
        AddMessage(Q(err));
        return;
    }
    // The first selected column, feld_3, is the name that RefreshSQL passes to DebugCreateScript.
    RoutineName = data[1][0];
    TData vars;
    if (FConn->DebugReadVars(std::to_string(routineId), vars) != 0) {
        FConn->GetErrorText(err);
        AddMessage(Q(err));
        return;
    }
    int n = 0;
    sgParams->SetRowCount(1);
    for (std::size_t i = 1; i < vars.size(); ++i) {
        const TDataRow &v = vars[i];
        const int kindCode = v.size() > 2 ? std::atoi(v[2].c_str()) : 0;
        // 1, 2 and 32 are the IN, OUT and IN/OUT kinds of VarKindInfo. Locals and globals are
        // skipped, as is a row too short to have a kind, which counts as 0.
        if (kindCode != 1 && kindCode != 2 && kindCode != 32)
            continue;
        ++n;
        // Row 0 is the title row, so n parameters need n + 1 rows; n counts the kept variables,
        // not those read.
        sgParams->SetRowCount(n + 1);
        sgParams->SetCells(pcNo, n, QString::number(n));
        // A kind other than 0 was read from the third cell, so the first one exists.
        sgParams->SetCells(pcName, n, Q(v[0]));
        sgParams->SetCells(pcType, n, v.size() > 1 ? Q(v[1]) : QString());
    }
    // All pages are enabled first, because an earlier read for a trigger or an event may have
    // disabled some.
    for (int p = 0; p < 3; ++p)
        pcLaunch->setTabEnabled(p, true);
    if (m_objectType == otTrigger) {
        // A trigger has no parameters to set.
        pcLaunch->setTabEnabled(lpParams, false);
        pcLaunch->setCurrentIndex(lpSql);
    } else if (m_objectType == otEvent) {
        // An event leaves only the page that waits for a call from outside.
        pcLaunch->setTabEnabled(lpParams, false);
        pcLaunch->setTabEnabled(lpSql, false);
        pcLaunch->setCurrentIndex(lpExternal);
    } else {
        pcLaunch->setCurrentIndex(lpParams);
    }
    RefreshSQL();
}

void TfrmDebugOptions::RefreshSQL()
{
    mmoSP->clear();
    if (!FConn)
        return;
    Ref<IVNTConnectionMeta> meta = FConn->GetMeta();
    TStringList params;
    for (int r = 1; r < sgParams->RowCount(); ++r) {
        // A row without a number holds no parameter.
        if (sgParams->GetCells(pcNo, r).isEmpty())
            continue;
        const std::string value = sgParams->GetCells(pcValue, r).toStdString();
        // Without the "x" the value goes along with its field type; with it, or when no meta
        // object is there to look the type up, the type is 0.
        if (sgParams->GetCells(pcExpression, r) != QLatin1String("x") && meta)
            // The type's name without its size: "VARCHAR(20)" is a VARCHAR.
            params.Add(value, meta->StringToFieldtype(
                                  sgParams->GetCells(pcType, r).section(QLatin1Char('('), 0, 0).trimmed().toStdString()));
        else
            params.Add(value, 0); // taken as it is
    }
    std::string script;
    FConn->DebugCreateScript(m_objectType, RoutineName, params, script);
    // More than a display: actOkExecute takes the script from this box.
    mmoSP->setPlainText(Q(script));
}

void TfrmDebugOptions::CellChanged(int col, int row)
{
    // Must come before the return below: the selection handler has already switched editing off,
    // even when the call is for the cell that is already tracked.
    if (col == pcValue)
        sgParams->SetOptions(sgParams->Options() | goEditing);
    if (col == m_gridCol && row == m_gridRow)
        return;
    if (row != m_gridRow)
        sgParams->InvalidateCol(pcNo);
    // m_gridText is the content from when the cell was entered, so the script is rebuilt only if
    // the cell being left has changed. The title row and the state before the first cell are left
    // out.
    if (m_gridRow >= 1 && m_gridCol >= 0 && sgParams->GetCells(m_gridCol, m_gridRow) != m_gridText)
        RefreshSQL();
    // Only now, since the comparison above still needs the old cell.
    m_gridCol = col;
    m_gridRow = row;
    m_gridText = sgParams->GetCells(col, row);
}

void TfrmDebugOptions::ToggleExpression(int row)
{
    // Only rows with a parameter can be switched. The script is not rebuilt here; actOkExecute
    // does that at the latest.
    if (row < 1 || row >= sgParams->RowCount() || sgParams->GetCells(pcNo, row).isEmpty())
        return;
    const bool on = sgParams->GetCells(pcExpression, row) == QLatin1String("x");
    sgParams->SetCells(pcExpression, row, on ? QString() : QStringLiteral("x"));
    sgParams->InvalidateCol(pcExpression);
}

bool TfrmDebugOptions::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == sgParams->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto *me = static_cast<QMouseEvent *>(event);
        const QModelIndex i = sgParams->indexAt(me->position().toPoint());
        // The press is not consumed, so the grid still moves to the clicked cell.
        if (me->button() == Qt::LeftButton && i.isValid() && i.column() == pcExpression && i.row() >= 1)
            ToggleExpression(i.row());
    } else if (watched == sgParams && event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        if (ke->key() == Qt::Key_Space && m_gridCol == pcExpression && m_gridRow >= 1) {
            ToggleExpression(m_gridRow);
            // Consumed, so the grid does not handle the space bar as well.
            return true;
        }
    }
    return TfrmVLForm::eventFilter(watched, event);
}

void TfrmDebugOptions::SelectPage(int page)
{
    // A page that does not exist or is disabled is ignored, and the current one stays.
    if (page >= 0 && page < pcLaunch->count() && pcLaunch->isTabEnabled(page))
        pcLaunch->setCurrentIndex(page);
}

void TfrmDebugOptions::pageChanging(int page)
{
    // Pages that the routine's kind cannot use are disabled; a switch onto one
    // (by the program) goes back.
    if (m_pageGuard)
        return;
    if (!pcLaunch->isTabEnabled(page)) {
        // Going back sends currentChanged again and would re-enter this method; the guard makes
        // that inner call return at once. m_prevPage is the last enabled page that was shown.
        m_pageGuard = true;
        pcLaunch->setCurrentIndex(m_prevPage);
        m_pageGuard = false;
        return;
    }
    m_prevPage = page;
}

void TfrmDebugOptions::filterChoice()
{
    const bool any = rbAny->isChecked();
    for (QComboBox *cb : {cbHost, cbUser}) {
        cb->setEnabled(!any);
        if (any) {
            cb->setCurrentIndex(0);
            // With typed text the index may already be 0, and setting it again would then change
            // nothing, so the text is reset separately.
            cb->setEditText(cb->itemText(0));
        }
    }
}

void TfrmDebugOptions::actOkExecute()
{
    LaunchPage = pcLaunch->currentIndex();
    // Cleared for every page, so filters from an earlier OK do not remain when another page is
    // chosen.
    HostFilter.clear();
    UserFilter.clear();
    if (LaunchPage == lpParams) {
        // The value being typed counts, however its edit ends (Return, OK, or not at all).
        sgParams->EndEdit();
        // After EndEdit, so the value just typed is in the grid when the script is built.
        RefreshSQL();
        Script = mmoSP->toPlainText().toStdString();
    } else if (LaunchPage == lpSql) {
        Script = smmoSql->text().toStdString();
    } else {
        Script.clear();
        Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : nullptr;
        const QString host = cbHost->currentText();
        const QString user = cbUser->currentText();
        // The box can be edited, so its text decides and not its index: entry 0 gives an empty
        // filter, entry 1 the local host, and anything else is taken as typed. The user below
        // works the same way.
        if (host == LocTxt(51517))
            HostFilter.clear();
        else if (host == LocTxt(51518)) {
            // Without a meta object the filter stays empty, as for entry 0.
            if (meta)
                meta->GetLocalHost(HostFilter);
        } else
            HostFilter = host.toStdString();
        if (user == LocTxt(51519))
            UserFilter.clear();
        else if (user == LocTxt(51520)) {
            if (meta)
                meta->GetLocalUser(UserFilter);
        } else
            UserFilter = user.toStdString();
    }
    // Last, so that the results are complete when the dialog closes.
    accept();
}

void TfrmDebugOptions::SettingChange()
{
    TfrmVLForm::SettingChange();
    ApplyEditorOptions(smmoSql, EditorLook());
    ApplyHighlighting(ssqls, EditorLook());
    // Set again after the editor options, so margin 0 stays hidden whatever they set.
    smmoSql->setMarginWidth(0, 0);
}

void TfrmDebugOptions::ReadPosition()
{
    TfrmVLForm::ReadPosition();
    if (IniFile().isEmpty())
        return;
    TVNTIniFile ini(IniFile());
    for (int c = 0; c < 4; ++c) {
        const int w = ini.ReadInt(IniFormName(), QLatin1String(kWidthKeys[c])).value_or(kDefaultWidths[c]);
        // A stored width of 0 or below would make the column vanish, so the default is used
        // instead.
        sgParams->setColumnWidth(c, w > 0 ? w : kDefaultWidths[c]);
    }
    // Stored widths may be too small for the titles of the current language, so they are checked
    // once more.
    FitColumnTitles();
}

void TfrmDebugOptions::FitColumnTitles()
{
    // A column is never narrower than its title ("Ausdruck").
    const QFontMetrics fm = sgParams->fontMetrics();
    // Only widens: with a title of 60 pixels and an average character of 7, a column of 50 grows
    // to 74 and one of 100 stays.
    for (int c = 0; c < sgParams->ColCount(); ++c)
        sgParams->setColumnWidth(
            c, std::max(sgParams->columnWidth(c), fm.horizontalAdvance(sgParams->GetCells(c, 0)) + 2 * fm.averageCharWidth()));
}

void TfrmDebugOptions::SavePosition()
{
    if (!IniFile().isEmpty()) {
        TVNTIniFile ini(IniFile());
        for (int c = 0; c < 4; ++c)
            ini.WriteInt(IniFormName(), QLatin1String(kWidthKeys[c]), sgParams->columnWidth(c));
    }
    TfrmVLForm::SavePosition();
}

} // namespace vnt
