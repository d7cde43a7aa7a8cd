/*
 * Holds one result row as cells that report back to it: an edit through a cell updates its text,
 * length and state bits, then marks the row changed and asks for a repaint through the row's
 * callback. Loading and copying write the members directly, so they trigger neither step.
 */
#include "workbench/VNTRowData.h"

namespace vnt {

int Utf8Length(std::string_view text)
{
    int n = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted: C3 A9 gives 1.
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

void TFieldData::SetFieldValue(const std::string &text)
{
    if (text == m_value)
        return;
    m_value = text;
    m_length = Utf8Length(text);
    // A NULL cell (1) becomes modified and not NULL (2).
    m_state = static_cast<std::uint8_t>((m_state & ~fsNull) | fsModified);
    if (m_row) {
        m_row->MarkModified();
        m_row->DoNeedRepaint();
    }
}

void TFieldData::SetState(std::uint8_t bits)
{
    if (bits == m_state)
        return;
    m_state = bits;
    if (m_row)
        m_row->DoNeedRepaint();
}

void TFieldData::Assign(const TFieldData &other)
{
    // m_row is left alone, so a copied cell keeps reporting to its own row.
    m_value = other.m_value;
    m_state = other.m_state;
    m_colIndex = other.m_colIndex;
    m_length = other.m_length;
}

TRowData::TRowData(int number, int fieldCapacity) : m_number(number)
{
    m_fields.reserve(static_cast<std::size_t>(std::max(fieldCapacity, 0)));
}

TFieldData &TRowData::AddField(int index, bool isNull, const std::string &text)
{
    if (index < 0 || index > GetFieldCount())
        throw EGridListError();
    // The field goes to the end whatever the index, which is kept only as its column index.
    auto f = std::make_unique<TFieldData>(this);
    f->m_colIndex = index;
    f->m_value = text;
    f->m_length = Utf8Length(text);
    f->m_state = isNull ? fsNull : 0;
    m_fields.push_back(std::move(f));
    return *m_fields.back();
}

TFieldData &TRowData::GetField(int i)
{
    if (i < 0 || i >= GetFieldCount())
        throw EGridListError();
    return *m_fields[static_cast<std::size_t>(i)];
}

const TFieldData &TRowData::GetField(int i) const { return const_cast<TRowData *>(this)->GetField(i); }

void TRowData::SetCaption(const std::string &text)
{
    if (text == m_caption)
        return;
    if (text == std::to_string(m_number))
        m_caption.clear();
    else
        m_caption = text;
    m_changed = true;
    DoNeedRepaint();
}

void TRowData::SetNew(bool on)
{
    m_new = on;
    // Row 7 shows "*7" while new; the empty caption makes DisplayCaption fall back to "7".
    // SetCaption also marks the row changed.
    SetCaption(on ? "*" + std::to_string(m_number) : std::string());
}

std::string TRowData::DisplayCaption() const { return m_caption.empty() ? std::to_string(m_number) : m_caption; }

void TRowData::ClearModified()
{
    // Only the modified bit goes; a NULL cell stays NULL.
    for (auto &f : m_fields)
        f->m_state &= static_cast<std::uint8_t>(~fsModified);
    m_changed = false;
}

void TRowData::Clear()
{
    m_fields.clear();
    m_source = nullptr;
}

void TRowData::Assign(const TRowData &other)
{
    Clear();
    m_number = other.m_number;
    m_caption = other.m_caption;
    m_new = other.m_new;
    m_position = other.m_position;
    m_changed = other.m_changed;
    for (const auto &f : other.m_fields) {
        auto c = std::make_unique<TFieldData>(this);
        c->Assign(*f);
        m_fields.push_back(std::move(c));
    }
    // Borrowed, not owned: the pointer is usable only while the other row lives. OnNeedRepaint is
    // not copied.
    m_source = &other;
}

void TRowData::DoNeedRepaint()
{
    if (OnNeedRepaint)
        OnNeedRepaint(this);
}

} // namespace vnt
