#pragma once

#include "toolkit/Bounds.h"

#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>

class TForm;
class TMarkerPanel;
class TLabel;

// An event slot: empty, or one method bound to its object. Two pointers, so
// a marker carries its four slots cheaply.
template <typename... Args>
class TEvent final
{
public:
    TEvent() = default;

    // The slot that calls (object->*Method)(args...).
    template <auto Method, typename Object>
    static TEvent Bind(Object *object)
    {
        return TEvent(object, [](void *o, Args... args) { (static_cast<Object *>(o)->*Method)(args...); });
    }

    explicit operator bool() const { return m_call != nullptr; }
    bool operator==(const TEvent &other) const { return m_object == other.m_object && m_call == other.m_call; }
    bool operator!=(const TEvent &other) const { return !(*this == other); }

    // Calls the bound method; an empty slot does nothing.
    void operator()(Args... args) const
    {
        if (m_call)
            m_call(m_object, args...);
    }

private:
    using Call = void (*)(void *, Args...);
    TEvent(void *object, Call call) : m_object(object), m_call(call) {}

    void *m_object = nullptr;
    Call m_call = nullptr;
};

enum class TMouseButton : std::uint8_t { mbLeft, mbRight, mbMiddle };

// The modifier keys and mouse buttons held during a mouse event.
enum TShiftFlag : std::uint8_t {
    ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64
};
using TShiftState = std::uint8_t;

using TNotifyEvent = TEvent<TLabel *>;
using TMouseEvent = TEvent<TLabel *, TMouseButton, TShiftState, int, int>;
using TMouseMoveEvent = TEvent<TLabel *, TShiftState, int, int>;

using TColor = QRgb;
inline constexpr TColor clYellow = 0xFFFFFF00u; // RGB 255, 255, 0
inline constexpr TColor clRed = 0xFFFF0000u;    // RGB 255, 0, 0

enum class TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };
enum class TTextLayout : std::uint8_t { tlTop, tlCenter, tlBottom };

// What holds labels, a panel's board of them: it keeps where each label
// lies, the one record of that, draws labels again and tells of their
// changes. A label is known to it by its index in creation order.
class TLabelHost
{
public:
    // Where label index lies.
    virtual const Bounds &PlaceOf(std::uint32_t index) const = 0;
    // Puts label index at place.
    virtual void Place(std::uint32_t index, const Bounds &place) = 0;
    // Draws label index again, its look having changed.
    virtual void Redraw(std::uint32_t index) = 0;
    // Draws label index again and tells of its new colour.
    virtual void ColorChanged(std::uint32_t index) = 0;
    // The size of a label that sizes itself to caption: an empty one is one blank wide.
    virtual QSize CaptionExtent(const QString &caption) = 0;

protected:
    ~TLabelHost() = default;
};

// A static text label without a window of its own: the panel that holds it
// draws it and hands it the mouse events. Positions are signed 32-bit pixels
// from the panel's top-left corner and are never clamped. A label is always
// visible, enabled and opaque, its caption one line in which "&" marks the
// next character as the accelerator and "&&" shows one "&".
class TLabel final
{
public:
    // A new label owned by owner (for its name), label index of host, in
    // colour. It starts with an empty caption and sizes itself to it: one
    // blank wide and one line high, at (0, 0).
    TLabel(TForm *owner, TLabelHost *host, std::uint32_t index, TColor color);
    ~TLabel();
    TLabel(const TLabel &) = delete;
    TLabel &operator=(const TLabel &) = delete;

    const QString &Name() const { return m_name; }
    // Gives the label its name under the owner's naming rules; throws
    // EComponentError. The caption stays as it is.
    void SetName(const QString &name);

    const QString &Caption() const { return m_caption; }
    void SetCaption(const QString &caption);

    // Where the label lies, as its host keeps it.
    const Bounds &Place() const { return m_host->PlaceOf(m_index); }
    std::int32_t Left() const { return Place().left; }
    std::int32_t Top() const { return Place().top; }
    std::int32_t Width() const { return Place().width; }
    std::int32_t Height() const { return Place().height; }
    void SetLeft(std::int32_t left) { SetPlace(&Bounds::left, left); }
    void SetTop(std::int32_t top) { SetPlace(&Bounds::top, top); }
    void SetWidth(std::int32_t width) { SetPlace(&Bounds::width, width); }
    void SetHeight(std::int32_t height) { SetPlace(&Bounds::height, height); }
    void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);

    TColor Color() const { return m_color; }
    void SetColor(TColor color);

    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool autoSize);
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment alignment);
    TTextLayout Layout() const { return m_layout; }
    void SetLayout(TTextLayout layout);

    // True when the panel point (x, y) lies inside the label.
    bool Contains(std::int64_t x, std::int64_t y) const { return Place().Contains(x, y); }

    TNotifyEvent OnClick;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;

private:
    friend class TMarkerPanel; // which knows a label by its index, and notes a pending click

    void AdjustBounds();
    // Moves or sizes the label to place, or one edge of its place to value.
    void SetPlace(const Bounds &place);
    void SetPlace(std::int32_t Bounds::*edge, std::int32_t value)
    {
        Bounds place = Place();
        place.*edge = value;
        SetPlace(place);
    }

    TForm *m_owner;
    TLabelHost *m_host;
    std::uint32_t m_index; // its place in the host's creation order
    QString m_caption;
    QString m_name;
    TColor m_color;
    TAlignment m_alignment = TAlignment::taLeftJustify;
    TTextLayout m_layout = TTextLayout::tlTop;
    bool m_autoSize : 1;
    bool m_clickPending : 1; // a left press noted a click that a release inside may raise
};
