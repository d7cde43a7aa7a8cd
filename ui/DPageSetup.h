#pragma once
// Page setup of the SQL editor printout: margins in a chosen unit, printing
// options, header and footer lines with fonts, frame and colours. Edits a
// print object: SetValues fills the controls, GetValues writes them back.
#include "ui/VLLang.h"
#include "ui/VNTEditPrint.h"

#include <QFrame>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTextEdit;
class QToolBar;

namespace vnt {

// A colour field with a dotted frame.
class TColorSwatch : public QFrame {
    Q_OBJECT
public:
    explicit TColorSwatch(QWidget *parent) : QFrame(parent) {}
    QColor Color() const { return m_color; }
    void SetColor(const QColor &c)
    {
        m_color = c;
        update();
    }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    QColor m_color = Qt::black;
};

class TfrmDPageSetup : public TfrmVLLang {
    Q_OBJECT
public:
    explicit TfrmDPageSetup(QWidget *parent = nullptr);
    ~TfrmDPageSetup() override;

    void InitLanguage() override;
    void FormShow() override;

    void SetValues(const TVNTEditPrint &print);
    void GetValues(TVNTEditPrint &print);
    // False when a field holds no number or a negative one (reported, the rest
    // untouched).
    bool GetMargins(TVNTPrintMargins &margins);
    // Asked when "OK" is pressed with the values shown: why they leave the printout
    // no room, or empty. The dialog stays open and says why while it objects.
    std::function<QString(const TVNTEditPrint &)> CheckRoom;
    void SetMargins(const TVNTPrintMargins &margins);
    void cbxUnitsChange();
    // Enables the toolbar actions while a header or footer field has the focus.
    void SetOptions();
    QTextEdit *CurrentField() const { return m_current; }

    QTabWidget *pcSetup;
    QWidget *tsMargins, *tsHeaderFooter;
    QLineEdit *edtLeft, *edtRight, *edtTop, *edtBottom, *edtGutter, *edtHeader, *edtFooter, *edtHFInternalMargin,
        *edtLeftHFTextIndent, *edtRightHFTextIndent;
    QComboBox *cbxUnits;
    QCheckBox *cbMirrorMargins, *cbLineNumbers, *cbLineNumbersInMargin, *cbHighlight, *cbColors, *cbWrap;
    QTextEdit *redtHeaderLeft, *redtHeaderCenter, *redtHeaderRight, *redtFooterLeft, *redtFooterCenter, *redtFooterRight;
    QCheckBox *cbHeaderLine, *cbHeaderBox, *cbHeaderShadow, *cbFooterLine, *cbFooterBox, *cbFooterShadow;
    QCheckBox *cbHeaderMirror, *cbFooterMirror;
    TColorSwatch *pbHeaderLine, *pbHeaderShadow, *pbFooterLine, *pbFooterShadow;
    QPushButton *btnHeaderLineColor, *btnHeaderShadowColor, *btnFooterLineColor, *btnFooterShadowColor;
    QPushButton *btnOk, *btnCancel;
    QToolBar *tbHeaderFooter;
    QAction *actPageNumCmd, *actPagesCmd, *actTimeCmd, *actDateCmd, *actTitleCmd, *actFontCmd, *actBoldCmd,
        *actItalicCmd, *actUnderlineCmd;

private:
    QList<QLineEdit *> conversionOrder() const;
    QList<QTextEdit *> richFields() const;
    void insertMacro(const QString &macro);
    void applyToLine(const std::function<void(QFont &)> &change);
    void fillField(QTextEdit *field, int &lines, const THeaderFooterItem &item);
    void readField(QTextEdit *field, int alignment, TVNTHeaderFooter &target);

    QTextEdit *m_current = nullptr;
    TVNTEditPrint m_values; // as given to SetValues: what "OK" checks starts from it
    TVNTPrintMargins m_scratch;
    TUnitSystem m_shownUnit = usMM;
    bool m_converting = false;
    QList<QLabel *> m_marginLabels, m_columnLabels;
    QList<QGroupBox *> m_groups;
};

} // namespace vnt
