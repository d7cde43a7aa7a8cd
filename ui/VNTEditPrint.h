#pragma once
// Page layout of an SQL editor printout: margins in a chosen unit, printing
// options, and header and footer lines with their fonts, frame and colours.
// The print routine expands $PAGENUM$, $PAGECOUNT$, $TIME$, $DATE$ and $TITLE$.
#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

namespace vnt {

// Unit systems of the margins, in the order of the page setup's unit list.
enum TUnitSystem { usMM = 0, usCM = 1, usInch = 2, muThousandthsOfInches = 3 };

class TVNTPrintMargins {
public:
    enum Field { Left, Right, Top, Bottom, Gutter, Header, Footer, LeftHFTextIndent, RightHFTextIndent, HFInternalMargin, FieldCount };
    TUnitSystem UnitSystem = usMM;
    bool MirrorMargins = false;
    // Values in the current unit system.
    double Get(Field f) const;
    // Values in millimetres, whatever the unit system.
    double Millimetres(Field f) const { return m_mm[f]; }
    void Set(Field f, double value);
    // Millimetres per unit of a unit system.
    static double MillimetresPer(TUnitSystem u);

private:
    double m_mm[FieldCount] = {20, 15, 18, 18, 0, 15, 15, 2, 2, 2};
};

// Frame bits and item alignments of header and footer.
enum : int { ftLine = 1, ftBox = 2, ftShaded = 4 };
enum : int { hfaLeft = 0, hfaRight = 1, hfaCenter = 2 };

struct THeaderFooterItem {
    QString Text;
    QFont Font;
    int LineNumber = 1;
    int Alignment = hfaLeft;
};

class TVNTHeaderFooter {
public:
    QList<THeaderFooterItem> Items;
    QFont DefaultFont{"Arial", 10};
    int FrameTypes = ftLine;
    QColor LineColor = Qt::black;
    QColor ShadedColor = Qt::lightGray;
    bool MirrorPosition = false;

    void Clear() { Items.clear(); }
    void Add(const QString &text, const QFont &font, int alignment, int lineNumber);
    // Orders the items by line number and closes gaps in the numbering.
    void FixLines();
};

struct TVNTEditPrint {
    TVNTPrintMargins Margins;
    bool LineNumbers = false;
    bool LineNumbersInMargin = false;
    bool Highlight = true;
    bool Colors = false;
    bool Wrap = true;
    QString Title;
    TVNTHeaderFooter Header;
    TVNTHeaderFooter Footer;
};

} // namespace vnt
