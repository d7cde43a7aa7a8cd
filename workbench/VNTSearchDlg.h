#pragma once
// The search and replace dialog of the SQL editors and the question before each
// replacement. The dialog only collects the search; the caller runs it (see
// VNTEditorSearch.h).
#include "ui/VLLang.h"

#include <QPoint>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace vnt {

class TSettingsDefinition;

// The dialog's option word.
namespace so {
enum : int {
    MatchCase = 0x0001,
    WholeWord = 0x0002,
    Prompt = 0x0004,
    Backwards = 0x0008,
    SelectedOnly = 0x0010,
    FromStart = 0x0020,
    ReplaceAll = 0x0040,
    NoSelection = 0x0080,
    RegExp = 0x0100,
};
}

class TfrmSearchReplace : public TfrmVLLang {
    Q_OBJECT
public:
    // The history is the settings' search history.
    TfrmSearchReplace(QWidget *parent, TSettingsDefinition &settings);

    void SetOptions(int word);
    // Open the dialog modally on "Suchen" / "Ersetzen" with the word at the caret.
    int Find(const QString &word);
    int Replace(const QString &word);
    // The word of the active page's controls.
    int ReadOptions() const;

    void DoFind();
    void DoReplace();
    void DoReplaceAll();
    void InitLanguage() override;

    std::function<void(TfrmSearchReplace &, const QString &text, int word)> OnFind;
    std::function<void(TfrmSearchReplace &, const QString &text, int word, const QString &replacement)> OnReplace;

    struct Page {
        QComboBox *cbFind = nullptr;
        QCheckBox *cbxCase = nullptr, *cbxWord = nullptr, *cbxRegExp = nullptr, *cbxPrompt = nullptr;
        QRadioButton *rbAll = nullptr, *rbSelected = nullptr;
        QRadioButton *rbUp = nullptr, *rbDown = nullptr;
        QRadioButton *rbCursor = nullptr, *rbStart = nullptr;
        QLabel *lblFind = nullptr;
        QWidget *grpOptions = nullptr, *grpScope = nullptr, *grpDirection = nullptr, *grpStart = nullptr;
    };
    QTabWidget *pcSearch = nullptr;
    QWidget *tsSearch = nullptr, *tsReplace = nullptr;
    Page pgSearch, pgReplace;
    QComboBox *cbReplace = nullptr;
    QLabel *lblReplace = nullptr;
    QPushButton *btnFind = nullptr, *btnReplace = nullptr, *btnReplaceAll = nullptr;
    QPushButton *btnClose1 = nullptr, *btnClose2 = nullptr, *btnHelp1 = nullptr, *btnHelp2 = nullptr;

private:
    void buildPage(Page &p, QWidget *tab, bool replace);
    void updateButtons();
    int readPage(const Page &p, bool replace) const;
    TSettingsDefinition &m_settings;
};

// Asks before one replacement: "Ersetzen" mrYes, "Überspringen" mrIgnore,
// "Alle ersetzen" mrAll, anything else stops.
class TfrmReplace : public TfrmVLLang {
    Q_OBJECT
public:
    explicit TfrmReplace(QWidget *parent = nullptr);
    void SetFind(const QString &text);
    void SetReplace(const QString &text);
    // Column (x) and line (y) of the occurrence.
    void SetPosition(const QPoint &pos);
    // Screen rectangle of the found text; the dialog is placed beside it when shown.
    void SetRect(const QPoint &start, const QPoint &end);
    // Where the dialog goes for the rectangle, given its size and the main
    // window's top edge.
    static QPoint PlaceFor(const QPoint &start, const QPoint &end, const QSize &size, int mainTop);
    void InitLanguage() override;
    void FormShow() override;

    QLabel *lblQuestion = nullptr, *lblFind = nullptr, *lblPosition = nullptr, *lblWith = nullptr,
           *lblReplace = nullptr, *lblEnd = nullptr;
    QPushButton *btnYes = nullptr, *btnSkip = nullptr, *btnAll = nullptr, *btnCancel = nullptr;

private:
    QPoint m_start, m_end;
    bool m_positionSet = false;
    QPoint m_pos;
};

} // namespace vnt
