#pragma once
// The caret's character index in an editor's whole text, kept as the caret moves
// and the text changes: counting from the start at every move costs as much as the
// text is long, and a caret moves with every key.
class QsciScintilla;

namespace vnt {

class TCaretChars {
public:
    // The number of characters before byte position `bytePos`.
    long MoveTo(QsciScintilla &editor, long bytePos);
    // Fed from the editor's modification notices (before a deletion and after an
    // insertion), so that the kept count stays the count of the text as it is now.
    void Modified(QsciScintilla &editor, long position, int type, long length);

private:
    long m_bytes = 0; // a byte position
    long m_chars = 0; // characters before it
};

} // namespace vnt
