#pragma once
// The SQL highlighter of the program's editors: QScintilla's SQL lexer with our
// own keyword lists per dialect, and the editor look taken from the settings.
#include <Qsci/qscilexersql.h>

#include <QColor>
#include <QFont>
#include <QString>
#include <optional>
#include <vector>

class QsciScintilla;

namespace vnt {

class IVNTConnection;

enum class TSqlDialect { sqlStandard, sqlInformix7, sqlInformix9, sqlMySQL };

// Token kinds whose look the settings may change (the seven the editors apply).
enum class TSqlTokenKind { tkComment, tkDatatype, tkFunction, tkKey, tkNumber, tkString, tkSymbol, tkOther };

class TVNTSqlLexer : public QsciLexerSQL {
    Q_OBJECT
public:
    explicit TVNTSqlLexer(QObject *parent = nullptr);

    TSqlDialect Dialect() const { return m_dialect; }
    void SetDialect(TSqlDialect dialect);

    const char *language() const override;
    const char *keywords(int set) const override;
    QString description(int style) const override;

    // The lexer styles that show a token kind.
    static std::vector<int> StylesOf(TSqlTokenKind kind);
    // The dialect of a server: Informix 9 from version 900 on, else Informix 7.
    static TSqlDialect InformixDialectOf(int serverVersion) {
        return serverVersion >= 900 ? TSqlDialect::sqlInformix9 : TSqlDialect::sqlInformix7;
    }

    // The dialect of a bound connection: MySQL for the MySQL driver, else by the
    // Informix server version.
    static TSqlDialect DialectOf(IVNTConnection *conn, int serverVersion);

private:
    TSqlDialect m_dialect = TSqlDialect::sqlStandard;
};

// Colours and style of one token kind (clNone: leave as it is).
struct TVNTHighlightOption {
    TSqlTokenKind Kind = TSqlTokenKind::tkOther;
    std::optional<QColor> Background;
    std::optional<QColor> Foreground;
    int Style = 0; // 1 bold, 2 italic, 4 underline, 8 strike-out
};

// What an editor takes: the settings dialog offers these ranges, and every editor
// clamps to them where it applies a setting (a stored file may hold any value).
inline constexpr int kMinTabWidth = 1;
inline constexpr int kMaxTabWidth = 64;
inline constexpr int kMaxExtraLineSpacing = 100; // pixels
inline constexpr int kMaxGutterWidth = 200;      // pixels of the left margin
inline constexpr int kMaxRightEdge = 1000;       // column of the right border
inline constexpr int kMaxGutterDigits = 5;       // digits the line numbers get room for at least

// The SQL editor options the windows apply.
struct TVNTEditorLook {
    QFont Font = QFont(QStringLiteral("Courier New"), 10);
    QColor Color = Qt::white;
    QColor FontColor = Qt::black;
    bool Gutter = true;
    int TabWidth = 2;
    std::vector<TVNTHighlightOption> Highlighting;
};

// The look in use (set by the program from its settings object).
const TVNTEditorLook &EditorLook();
void SetEditorLook(const TVNTEditorLook &look);

// Copies the editor options onto an editor.
void ApplyEditorOptions(QsciScintilla *editor, const TVNTEditorLook &look);
// Copies the highlighting options of the seven kinds onto a lexer; others are skipped.
void ApplyHighlighting(TVNTSqlLexer *lexer, const TVNTEditorLook &look);

} // namespace vnt
