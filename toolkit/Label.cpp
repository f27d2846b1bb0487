/*
 * Holds a label's look and name, while its host keeps its place. Setters return early when nothing
 * changes; otherwise they store the value and tell the host, and changes of place all go through
 * SetPlace.
 */
#include "toolkit/Label.h"

#include "toolkit/Form.h"

TLabel::TLabel(TForm *owner, TLabelHost *host, std::uint32_t index, TColor color)
    : m_owner(owner), m_host(host), m_index(index), m_color(color), m_autoSize(true), m_clickPending(false)
{
    // Reads the label's current place, so the host must already have one for index.
    AdjustBounds();
}

TLabel::~TLabel()
{
    if (m_owner)
        m_owner->RemoveComponentName(m_name);
}

void TLabel::SetName(const QString &name)
{
    if (name == m_name)
        return;
    // May throw, so m_name changes only afterwards and stays in step with the owner's set.
    if (m_owner)
        m_owner->RenameComponent(m_name, name);
    m_name = name;
}

void TLabel::SetCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    // Measures m_caption, which must be the new one by now.
    AdjustBounds();
    m_host->Redraw(m_index);
}

void TLabel::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
{
    SetPlace(Bounds{left, top, width, height});
}

void TLabel::SetPlace(const Bounds &place)
{
    if (place != Place())
        m_host->Place(m_index, place);
}

void TLabel::SetColor(TColor color)
{
    if (color == m_color)
        return;
    m_color = color;
    m_host->ColorChanged(m_index);
}

void TLabel::SetAutoSize(bool autoSize)
{
    if (autoSize == m_autoSize)
        return;
    m_autoSize = autoSize;
    AdjustBounds();
}

void TLabel::SetAlignment(TAlignment alignment)
{
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    m_host->Redraw(m_index);
}

void TLabel::SetLayout(TTextLayout layout)
{
    if (layout == m_layout)
        return;
    m_layout = layout;
    m_host->Redraw(m_index);
}

// A label that sizes itself to its caption keeps its top-left corner.
void TLabel::AdjustBounds()
{
    // SetBounds does not look at m_autoSize: a size set by hand lasts until the next call here.
    if (!m_autoSize)
        return;
    const QSize size = m_host->CaptionExtent(m_caption);
    SetBounds(Left(), Top(), size.width(), size.height());
}
