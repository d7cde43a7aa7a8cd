/*
 * Remembers one byte position with its character count and counts only the text between it and the
 * next position. Modified has to see each change in front of that position, or the count no longer
 * fits the text.
 */
#include "workbench/VNTCaretChars.h"

#include <Qsci/qsciscintilla.h>

#include <algorithm>

namespace vnt {

namespace {

long countChars(QsciScintilla &ed, long from, long to)
{
    return long(ed.SendScintilla(QsciScintillaBase::SCI_COUNTCHARACTERS, from, to));
}

} // namespace

long TCaretChars::MoveTo(QsciScintilla &editor, long bytePos)
{
    const long length = long(editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
    if (m_bytes > length) {
        m_bytes = 0;
        m_chars = 0;
    }
    // With the mark at byte 1000, position 300 is counted from the start, while 600 is reached by
    // counting 400 bytes back.
    bytePos = std::clamp(bytePos, 0L, length);
    // From the start when that is nearer than the kept position.
    if (bytePos < m_bytes - bytePos) {
        m_bytes = 0;
        m_chars = 0;
    }
    if (bytePos >= m_bytes)
        m_chars += countChars(editor, m_bytes, bytePos);
    else
        m_chars -= countChars(editor, bytePos, m_bytes);
    m_bytes = bytePos;
    return m_chars;
}

void TCaretChars::Modified(QsciScintilla &editor, long position, int type, long length)
{
    // A change at or behind the mark leaves the characters before it as they are.
    if (position >= m_bytes || length <= 0)
        return;
    if (type & QsciScintillaBase::SC_MOD_INSERTTEXT) {
        m_chars += countChars(editor, position, position + length);
        m_bytes += length;
    } else if (type & QsciScintillaBase::SC_MOD_BEFOREDELETE) {
        // The text is still there to be counted. With the mark at 10, deleting bytes 2 to 5 moves
        // it to 7; deleting 6 to 14 takes off only the characters up to 10 and puts it at 6.
        const long end = std::min(position + length, m_bytes);
        m_chars -= countChars(editor, position, end);
        m_bytes = end == m_bytes ? position : m_bytes - length;
    }
}

} // namespace vnt
