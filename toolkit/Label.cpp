#include "toolkit/Label.h"

#include "toolkit/MarkerAccessible.h"

#include "toolkit/Form.h"
#include "toolkit/MarkerPanel.h"

TLabel::TLabel(TForm *owner, TMarkerPanel *parent, std::uint32_t index)
    : m_owner(owner),
      m_parent(parent),
      m_index(index),
      m_color(parent->FaceColor()),
      m_autoSize(true),
      m_clickPending(false)
{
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
    if (m_owner)
        m_owner->RenameComponent(m_name, name);
    m_name = name;
}

void TLabel::SetCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    AdjustBounds();
    Invalidate();
}

void TLabel::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
{
    if (left == m_left && top == m_top && width == m_width && height == m_height)
        return;
    Invalidate();
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
    m_parent->LabelMoved(*this);
    Invalidate();
}

void TLabel::SetColor(TColor color)
{
    if (color == m_color)
        return;
    m_color = color;
    Invalidate();
    AnnounceColorChange(*m_parent, *this);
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
    Invalidate();
}

void TLabel::SetLayout(TTextLayout layout)
{
    if (layout == m_layout)
        return;
    m_layout = layout;
    Invalidate();
}

// A label that sizes itself to its caption keeps its top-left corner.
void TLabel::AdjustBounds()
{
    if (!m_autoSize)
        return;
    const QSize size = m_caption.isEmpty() ? m_parent->BlankLabelSize()
                                           : m_parent->TextExtent(m_caption);
    SetBounds(m_left, m_top, size.width(), size.height());
}

void TLabel::Invalidate() const
{
    m_parent->InvalidateLabel(*this);
}
