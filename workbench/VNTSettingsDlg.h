#pragma once
// The settings dialog "Einstellungen": selection and display behaviour, server
// connection limits, load and unload defaults (pages 0, 1), the SQL editor's
// options, key assignments and highlight colours (page 2), the language (page 3)
// and the per-host terminal settings (page 4). Apply writes into the settings
// object and tells the open windows; storing the settings file is the caller's.
#include "core/settings/VNTSettings.h"
#include "ui/VLLang.h"

#include <QColor>
#include <QFont>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QsciScintilla;

namespace vnt {

class TVNTSqlLexer;

// Windows that follow the settings (editor frames, the main window) listen here;
// the settings dialog's Apply tells them after the child windows.
int AddSettingsListener(std::function<void()> listener);
void RemoveSettingsListener(int id);
void NotifySettingsChanged();

class TfrmSettings : public TfrmVLLang {
    Q_OBJECT
public:
    TfrmSettings(QWidget *parent, TSettingsDefinition &settings);
    ~TfrmSettings() override;

    // 0 Global, 1 load/unload, 2 SQL editor, 3 language, 4 terminal.
    void SetInitialPage(int index);
    int InitialPage() const { return m_initialPage; }
    // Loads every page from the settings (the dialog's showing; run by FormShow).
    void LoadPages();
    // Writes the pages into the settings; false when the terminal step failed
    // (the user was told; the language step did not run).
    bool ApplySettings();
    void InitLanguage() override;
    void FormShow() override;

    // Choosers, replaceable for tests: a font (fixed pitch only when asked) and a colour.
    std::function<bool(QFont &font, bool fixedPitch)> ChooseFont;
    std::function<bool(QColor &color)> ChooseColor;
    // The languages as (display name, file name); the first is the default language.
    std::function<std::vector<std::pair<QString, QString>>()> Languages;

    // Stored colour values of the colour menu: "Keine" (clNone) and system colours 0-24.
    static std::int32_t ColorMenuValue(int index);

    QListWidget *lbCategory = nullptr;
    QStackedWidget *pcSettings = nullptr;
    QPushButton *btnOk = nullptr, *btnCancel = nullptr, *btnHelp = nullptr, *btnApply = nullptr;

    // Page 0.
    QComboBox *cbStdSelectTable = nullptr, *cbStdSelectFunction = nullptr, *cbStdSelectProcedure = nullptr,
              *cbStdSelectTrigger = nullptr, *cbStdSelectSequence = nullptr;
    QSpinBox *sedtLimitCount = nullptr, *sedtMaxDataCount = nullptr, *sedtPeakRefresh = nullptr,
             *sedtConTimeout = nullptr, *sedtConRetry = nullptr;
    QCheckBox *cbxShowBlobData = nullptr, *cbxMeldungenAnzeigen = nullptr, *cbxNulls = nullptr,
              *cbxLoadProperties = nullptr, *cbxUsePeak = nullptr, *cbxResetPeak = nullptr, *cbxLogEnabled = nullptr,
              *cbxAutoUpdate = nullptr;
    // Page 1.
    QLineEdit *edtFieldDelimiter = nullptr, *edtFieldDelimiterUnload = nullptr, *edtFieldDelimiterSave = nullptr;
    QSpinBox *sedtIgnoreLines = nullptr, *sedtFrom = nullptr, *sedtTo = nullptr;
    QComboBox *cbDuplicateValues = nullptr;
    QCheckBox *cbxClearTable = nullptr, *cbxOverwriteLoadSettings = nullptr, *cbxIncludeHeader = nullptr,
              *cbxAll = nullptr, *cbxOverwriteUnloadSettings = nullptr, *cbxSaveFieldnames = nullptr;
    // Page 2.
    QTabWidget *pcEditor = nullptr;
    QPushButton *btnFont = nullptr, *btnGutterFont = nullptr, *pnlGutterColor = nullptr, *pnlEdgeColor = nullptr;
    QToolButton *btnGutterColorMenu = nullptr, *btnEdgeColorMenu = nullptr;
    QMenu *pmColor = nullptr;
    QCheckBox *cbxRightBorder = nullptr, *cbxLeftBorder = nullptr, *cbxAutoSize = nullptr, *cbxLineNumbers = nullptr,
              *cbxStartAtZero = nullptr, *cbxLeadingZeros = nullptr, *cbxUseGutterFont = nullptr;
    QSpinBox *sedtRightBorder = nullptr, *sedtLeftBorder = nullptr, *sedtDigitCount = nullptr,
             *sedtZeilenabstand = nullptr, *sedtTabWidth = nullptr;
    QCheckBox *cbxAutoIdent = nullptr, *cbxShowScrollHint = nullptr, *cbxHintFollowsMouse = nullptr,
              *cbxTabsToSpaces = nullptr, *cbxShowSpecialChars = nullptr, *cbxCursorPastEOL = nullptr,
              *cbxCursorPastEOF = nullptr, *cbxCodeInside = nullptr;
    QTreeWidget *lvKeys = nullptr;
    QComboBox *cbCommand = nullptr, *cbKey1 = nullptr, *cbKey2 = nullptr;
    QCheckBox *cbxCtrl1 = nullptr, *cbxAlt1 = nullptr, *cbxShift1 = nullptr, *cbxCtrl2 = nullptr, *cbxAlt2 = nullptr,
              *cbxShift2 = nullptr;
    QPushButton *btnKeyUpdate = nullptr, *btnKeyRemove = nullptr, *btnKeyDefault = nullptr, *btnKeyAdd = nullptr;
    QsciScintilla *smmoPreview = nullptr;
    TVNTSqlLexer *ssqlsPreview = nullptr;
    QListWidget *lbColorCategory = nullptr;
    QPushButton *pnlForeground = nullptr, *pnlBackground = nullptr;
    QCheckBox *cbxFgDefault = nullptr, *cbxBgDefault = nullptr, *cbxBold = nullptr, *cbxItalic = nullptr,
              *cbxUnderline = nullptr, *cbxStrikeOut = nullptr;
    // Page 3.
    QListWidget *lbLanguages = nullptr;
    // Page 4.
    QComboBox *cbeHost = nullptr;
    QCheckBox *cbxDefault = nullptr, *cbxAutoCR = nullptr, *cbxAutoLF = nullptr, *cbxLocalEcho = nullptr,
              *cbxMonochrome = nullptr, *cbxGraphicDraw = nullptr, *cbxUpperCase = nullptr;
    QSpinBox *sedtRows = nullptr, *sedtCols = nullptr, *sedtLineHeight = nullptr;
    QLineEdit *edtLineZoom = nullptr, *edtCharZoom = nullptr;
    QPushButton *btnTermFont = nullptr;
    QRadioButton *rbKeys[3] = {};

    // State for tests and callers.
    const TSynOptionsContainer &EditorCopy() const { return m_editCopy; }
    TTermSetting *CurrentTerminal() const { return m_term; }
    bool TerminalChanged() const { return m_termChanged; }
    // The key stroke a row of the key list stands for.
    TSynKeyStroke *KeyOfRow(int row) const;
    // "Aktualisieren" of the key tab.
    void UpdateKey();

private:
    static QString fontCaption(const QFont &f);
    void buildPage0(QWidget *page);
    void buildPage1(QWidget *page);
    void buildPage2(QWidget *page);
    void buildPage3(QWidget *page);
    void buildPage4(QWidget *page);
    void loadEditorPage();
    void writeEditorPage();
    void fillKeyList();
    void showKeyRow(QTreeWidgetItem *item);
    QString keyRowText(const TSynKeyStroke &k) const;
    QString shortCutText(std::int32_t shortCut) const;
    std::int32_t composeShortCut(int which) const;
    void keyRowChanging(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    void selectColorCategory(int row);
    void colorRefresh();
    void caretMoved();
    void setPanelColor(QPushButton *panel, std::int32_t color);
    void fillLanguages();
    void hostChanged();
    void loadTerminal();
    bool storeTerminal();
    void setTermFont(const QFont &f);
    void markTermChanged(QWidget *source);

    TSettingsDefinition &m_settings;
    int m_initialPage = 0;
    TSynOptionsContainer m_editCopy;
    std::vector<std::unique_ptr<TSynKeyStroke>> m_keys; // rows point into these
    QTreeWidgetItem *m_keyRow = nullptr;
    bool m_inKeyRowChange = false;
    THighlightOptions *m_attrib = nullptr;
    int m_colorTarget = 0; // 1 gutter, 2 right edge
    std::int32_t m_gutterColor = 0, m_edgeColor = 0;
    QFont m_editorFont, m_gutterFont;
    TTermSetting *m_term = nullptr;
    std::unique_ptr<TTermSetting> m_newTerm; // made by the store step until it joins the list
    bool m_termChanged = false;
    bool m_loadingHost = false;
    int m_hostIndex = -1;
};

} // namespace vnt
