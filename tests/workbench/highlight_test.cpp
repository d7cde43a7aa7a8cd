// Colouring of viewer text lines, comment blocks of a content, the word lists,
// and the drag source's outcome and offered data.
#include "workbench/VNTDragSource.h"
#include "workbench/VNTViewHighlight.h"

#include <QDrag>
#include <QMimeData>
#include <gtest/gtest.h>

#include <memory>

using namespace vnt;

namespace {

using K = THighlightKind;

// Compares what HighlightLine, ScanCommentBlocks, TEditStrings and the drag source produce with
// literal expected values. The tokeniser tests take their rules from sqlRules() by value, so one
// test can narrow the column range without touching the others. Tokens are start, length and kind
// in bytes of the line, while comment blocks are begin and end with the end exclusive. The drag
// tests check the mapping of drop actions first and then run Execute with a replaced DragRunner.
THighlightRules sqlRules()
{
    THighlightRules r;
    r.commands = {"SELECT", "FROM"};
    r.digits = "0123456789";
    r.symbols = "'(),;";
    r.stringChar = '\'';
    r.remCommand = "--";
    return r;
}

TEST(Highlight, TokensOfSnippets)
{
    struct Case {
        const char *text;
        std::vector<THighlightToken> tokens;
    };
    // The doubled quote in 'it''s' closes one string and opens the next, so the quotes at 3 and 4
    // are two symbols around the strings "it" and "s". A digit inside a word gives no token
    // (abc1), but the leading digits of 12x do. A string without its end runs to the end of the
    // line.
    const std::vector<Case> cases = {
        {"-- all of it", {{0, 12, K::Comment}}},
        {"SELECT 1 -- x", {{0, 6, K::Keyword}, {7, 1, K::Digit}, {9, 4, K::Comment}}},
        {"'a b'", {{0, 1, K::Symbol}, {1, 3, K::String}, {4, 1, K::Symbol}}},
        {"select x1 from t;", {{0, 6, K::Keyword}, {10, 4, K::Keyword}, {16, 1, K::Symbol}}},
        {"'open to the end", {{0, 1, K::Symbol}, {1, 15, K::String}}},
        {"'it''s' 42", {{0, 1, K::Symbol}, {1, 2, K::String}, {3, 1, K::Symbol}, {4, 1, K::Symbol}, {5, 1, K::String},
                        {6, 1, K::Symbol}, {8, 2, K::Digit}}},
        {"abc1 12x", {{5, 2, K::Digit}}},
        {"from--x", {{0, 4, K::Keyword}, {4, 3, K::Comment}}},
        {"f(1,2)", {{1, 1, K::Symbol}, {2, 1, K::Digit}, {3, 1, K::Symbol}, {4, 1, K::Digit}, {5, 1, K::Symbol}}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HighlightLine(c.text, sqlRules(), {}), c.tokens) << c.text;
}

// The block {7, 15} becomes a token of length 8. Block tokens come after those of the tokeniser,
// not in column order, and the comparison depends on that order.
TEST(Highlight, BlockPartsAreCommentsAndSkipped)
{
    // "select {from 1} from": the block hides its keyword and digit.
    EXPECT_EQ(HighlightLine("select {from 1} from", sqlRules(), {{7, 15}}),
              (std::vector<THighlightToken>{{0, 6, K::Keyword}, {16, 4, K::Keyword}, {7, 8, K::Comment}}));
    // A block part past the line's end is cut to the line.
    EXPECT_EQ(HighlightLine("ab", sqlRules(), {{1, 50}}), (std::vector<THighlightToken>{{1, 1, K::Comment}}));
}

TEST(Highlight, ColumnRangeLimitsTheTokeniser)
{
    THighlightRules r = sqlRules();
    // Columns count from 1: the digit at byte 2 is column 3 and is kept, the one at byte 0 lies
    // before the range, and the one at byte 8 is column 9, past endPos.
    r.startPos = 3;
    r.endPos = 8;
    EXPECT_EQ(HighlightLine("1 2 3 4 5 6", r, {}),
              (std::vector<THighlightToken>{{2, 1, K::Digit}, {4, 1, K::Digit}, {6, 1, K::Digit}}));
}

TEST(Highlight, CommentBlocksOfAContent)
{
    struct Case {
        const char *content;
        char open, close;
        std::vector<std::pair<std::int64_t, std::int64_t>> blocks;
    };
    // A closing character with no open block is ignored, and an opening one inside a block starts
    // no second block. An unclosed block runs to the end of the content, here 28. Equal
    // characters, or a zero closing character, give no blocks.
    const std::vector<Case> cases = {
        {"a {b}\n{c\nd} e", '{', '}', {{2, 5}, {6, 11}}},
        {"{x} {never closed\n{ nor this", '{', '}', {{0, 3}, {4, 28}}},
        {"}{}", '{', '}', {{1, 3}}},
        {"same", 's', 's', {}},
        {"no blocks", '{', 0, {}},
    };
    for (const auto &c : cases) {
        std::vector<std::pair<std::int64_t, std::int64_t>> got;
        for (const auto &b : ScanCommentBlocks(c.content, c.open, c.close))
            got.emplace_back(b.begin, b.end);
        EXPECT_EQ(got, c.blocks) << c.content;
    }
}

TEST(Highlight, CommentBlockAcrossTheScansPieces)
{
    // Larger than the piece the scan reads at a time: a block opened in one
    // piece is closed in the next.
    const std::int64_t mib = std::int64_t{1} << 20;
    std::string content(static_cast<std::size_t>(mib + mib / 2), 'x');
    content[static_cast<std::size_t>(mib - 2)] = '{';
    content[static_cast<std::size_t>(mib + 3)] = '}';
    // This block is left open, so its end must be the content's size, although the one before it
    // was closed properly.
    content[static_cast<std::size_t>(mib + 10)] = '{';
    const auto blocks = ScanCommentBlocks(content, '{', '}');
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].begin, mib - 2);
    EXPECT_EQ(blocks[0].end, mib + 4);
    EXPECT_EQ(blocks[1].begin, mib + 10);
    EXPECT_EQ(blocks[1].end, static_cast<std::int64_t>(content.size()));
}

TEST(Highlight, WordListLines)
{
    TEditStrings l(4);
    int changes = 0;
    l.OnChange = [&] { ++changes; };
    l.SetTextStr("one\r\ntwo\nabcdefgh");
    EXPECT_EQ(l.GetCount(), 4); // the last line is cut after 4 + 1 bytes
    EXPECT_EQ(l.Get(0), "one");
    EXPECT_EQ(l.Get(2), "abcde");
    EXPECT_EQ(l.Get(3), "fgh");
    l.Add("x"); // the unterminated last line keeps its own
    EXPECT_EQ(l.Get(3), "fgh");
    EXPECT_EQ(l.Get(4), "x");
    l.Put(1, "2");
    l.Delete(0);
    EXPECT_EQ(l.Get(0), "2");
    EXPECT_EQ(l.GetCount(), 4);
    EXPECT_EQ(l.Get(9), "");
    EXPECT_EQ(changes, 5); // SetTextStr, Add, Put (delete + insert), Delete
}

TEST(DragSource, OutcomeOfADrop)
{
    const std::vector<std::tuple<Qt::DropAction, TDragTypes, int>> cases = {
        {Qt::CopyAction, dtCopy, drDropCopy},
        {Qt::MoveAction, dtCopy, drCancel},
        {Qt::MoveAction, dtCopy | dtMove, drDropMove},
        {Qt::LinkAction, dtLink, drDropLink},
        {Qt::IgnoreAction, dtCopy, drCancel},
    };
    for (const auto &[action, types, result] : cases)
        EXPECT_EQ(TDropSource::ResultOf(action, types), result) << action << " " << types;
}

TEST(DragSource, OffersTheTextAndRunsTheDrag)
{
    TDropTextSource s;
    EXPECT_EQ(s.Formats(), QStringList{"text/plain"});
    // With text/plain already in the list this offers 26 formats, and the list must stop at
    // kMaxFormats.
    for (int i = 0; i < 25; ++i)
        s.AddFormat(QStringLiteral("x/%1").arg(i));
    EXPECT_EQ(s.Formats().size(), TDropSource::kMaxFormats);
    EXPECT_EQ(std::unique_ptr<QMimeData>(s.CreateMimeData()), nullptr); // no text, nothing to offer
    s.Text = "Grüße\tzeile";
    std::unique_ptr<QMimeData> m(s.CreateMimeData());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text(), QString::fromUtf8("Grüße\tzeile"));

    QString dragged;
    Qt::DropActions offered;
    // The runner takes the place of the real drag, so no mouse is needed, and its return value is
    // the action Execute has to judge.
    TDropSource::DragRunner = [&](QDrag &d, Qt::DropActions allowed) {
        dragged = d.mimeData()->text();
        offered = allowed;
        return Qt::MoveAction;
    };
    EXPECT_EQ(s.Execute(nullptr), drCancel); // a move while only copying is allowed
    EXPECT_EQ(dragged, QString::fromUtf8("Grüße\tzeile"));
    EXPECT_EQ(offered, Qt::DropActions(Qt::CopyAction));
    // DragRunner is static and the lambda refers to locals of this test, so it must be reset
    // before they go out of scope.
    TDropSource::DragRunner = nullptr;
}

} // namespace
