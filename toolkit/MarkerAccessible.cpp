#include "toolkit/MarkerAccessible.h"

#include "toolkit/ErrorBox.h"
#include "toolkit/Form.h"
#include "toolkit/MarkerPanel.h"

#include <QAccessibleWidget>
#include <QPointer>

#include <algorithm>
#include <limits>
#include <new>
#include <optional>
#include <vector>

namespace {

// v within the range of int.
int clampToInt(std::int64_t v)
{
    return int(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A caption as it shows: a single "&" is not shown and "&&" shows one "&".
QString shownCaption(const TLabel &label)
{
    const QString &caption = label.Caption();
    if (!caption.contains(QLatin1Char('&')))
        return caption;
    QString shown;
    shown.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&') && ++i >= caption.size())
            break;
        shown += caption[i];
    }
    return shown;
}

// The name of a marker's colour: "yellow", "red", or its RGB code.
QString colourName(TColor colour)
{
    if (colour == clYellow)
        return QStringLiteral("yellow");
    if (colour == clRed)
        return QStringLiteral("red");
    return QColor::fromRgb(colour).name();
}

class PanelInterface;

// One marker of a map panel, known by its number on the panel: valid while
// that marker lives and the panel tells a client of it through this
// interface, and never another marker.
class MarkerInterface final : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    MarkerInterface(TMarkerPanel *panel, quint64 id) : m_panel(panel), m_id(id) {}

    TMarkerPanel *Panel() const { return m_panel; }
    quint64 Id() const { return m_id; }

    // The marker, or none once the panel or the marker has gone, or it no
    // longer shows as the panel's child through this interface.
    TLabel *Label() const;

    bool isValid() const override { return Label() != nullptr; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_panel ? m_panel->window()->windowHandle() : nullptr; }

    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_panel); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        const TLabel *label = Label();
        if (!label)
            return {};
        switch (t) {
        case QAccessible::Name: return shownCaption(*label);
        case QAccessible::Description: return colourName(label->Color());
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    // The marker's rectangle on the screen, the part beyond the panel's edges included.
    QRect rect() const override
    {
        const TLabel *label = Label();
        if (!label)
            return {};
        const QPoint origin = m_panel->mapToGlobal(QPoint(0, 0));
        const std::int64_t left = std::int64_t(origin.x()) + label->Left();
        const std::int64_t top = std::int64_t(origin.y()) + label->Top();
        // Corners, not a size: a rectangle far off the screen keeps within int.
        return QRect(QPoint(clampToInt(left), clampToInt(top)),
                     QPoint(clampToInt(left + label->Width() - 1), clampToInt(top + label->Height() - 1)));
    }

    QAccessible::Role role() const override { return QAccessible::StaticText; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        const TLabel *label = Label();
        if (!label) {
            state.invalid = true;
            return state;
        }
        state.invisible = !m_panel->isVisible();
        const QRect panel(0, 0, m_panel->width(), m_panel->height());
        state.offscreen = !(label->Left() < panel.width() && label->Top() < panel.height()
                            && std::int64_t(label->Left()) + label->Width() > 0
                            && std::int64_t(label->Top()) + label->Height() > 0);
        return state;
    }

    QColor backgroundColor() const override
    {
        const TLabel *label = Label();
        return label ? QColor::fromRgb(label->Color()) : QColor();
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    // A press does what a click does: it raises the marker's own click slot,
    // which toggles in normal mode and is empty in design mode.
    void doAction(const QString &actionName) override
    {
        TLabel *label = Label();
        if (!label || actionName != pressAction())
            return;
        Guarded([label] { label->OnClick(label); }); // a change of colour announces itself
    }

private:
    QPointer<TMarkerPanel> m_panel;
    quint64 m_id;
};

// The map panel, whose children are the markers of which some pixel shows,
// in stacking order, the backmost first: a client's walk costs what the
// panel shows, however many markers lie hidden or off the panel. Which
// markers show is found again when a client asks after the markers moved;
// a marker's interface is made when a client first asks for it and dropped
// once the marker no longer shows.
class PanelInterface final : public QAccessibleWidget
{
public:
    explicit PanelInterface(TMarkerPanel *panel) : QAccessibleWidget(panel, QAccessible::Pane)
    {
        m_colorNews = QObject::connect(panel, &TMarkerPanel::LabelColorChanged, panel,
                                       [this](const TLabel &label) { AnnounceColorChange(label); });
    }

    ~PanelInterface() override
    {
        QObject::disconnect(m_colorNews);
        for (const Child &child : m_children)
            if (child.interface)
                QAccessible::deleteAccessibleInterface(child.interface);
        DropRetired();
    }

    int childCount() const override
    {
        Refresh();
        return int(m_children.size());
    }

    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        return InterfaceOf(m_children[size_t(index)]);
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *marker = dynamic_cast<const MarkerInterface *>(child);
        return marker && marker->Panel() == Panel() && Exposes(*marker) ? Place(marker->Id()) : -1;
    }

    // The topmost marker under the screen point, as a click would find it.
    QAccessibleInterface *childAt(int x, int y) const override
    {
        TMarkerPanel *panel = Panel();
        const TLabel *hit = nullptr;
        try {
            hit = panel->ControlAt(panel->mapFromGlobal(QPoint(x, y)));
        } catch (const std::bad_alloc &) {
            return nullptr; // no index of places to be had: no marker found
        }
        if (!hit)
            return nullptr;
        Refresh();
        return child(Place(panel->LabelId(*hit)));
    }

    // Whether the panel tells of the marker through that interface: found
    // again first when the markers moved since, which leaves the interface
    // in use to the event loop to drop.
    bool Exposes(const MarkerInterface &marker) const
    {
        if (!Panel()->LabelById(marker.Id()))
            return false; // destroyed: nothing to find again
        Refresh(&marker);
        const int place = Place(marker.Id());
        return place >= 0 && QAccessible::accessibleInterface(m_children[size_t(place)].interface) == &marker;
    }

    // Deletes the interfaces dropped while in use.
    void DropRetired() const
    {
        for (const QAccessible::Id id : m_retired)
            if (QAccessible::accessibleInterface(id))
                QAccessible::deleteAccessibleInterface(id);
        m_retired.clear();
        m_dropDue = false;
    }

private:
    // Tells listening clients of the marker's new colour, through its child as
    // last found to show: a marker that does not show is no child and its
    // colour news to none, and which show is not looked for again, so that a
    // board being built costs no more.
    void AnnounceColorChange(const TLabel &label) const
    {
        if (!QAccessible::isActive())
            return;
        const int place = Place(Panel()->LabelId(label));
        QAccessibleInterface *marker = place < 0 ? nullptr : InterfaceOf(m_children[size_t(place)]);
        if (!marker)
            return;
        QAccessibleEvent changed(marker, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }

    struct Child
    {
        quint64 marker;            // its number on the panel
        QAccessible::Id interface; // 0 until a client asks for it
    };

    TMarkerPanel *Panel() const { return static_cast<TMarkerPanel *>(widget()); }

    // The child's interface, made when first asked for; none when memory is short.
    QAccessibleInterface *InterfaceOf(Child &child) const
    {
        if (!child.interface) {
            try {
                child.interface = QAccessible::registerAccessibleInterface(new MarkerInterface(Panel(), child.marker));
            } catch (const std::bad_alloc &) {
                return nullptr;
            }
        }
        return QAccessible::accessibleInterface(child.interface);
    }

    // The child's place of the marker of that number, or -1.
    int Place(quint64 marker) const
    {
        const auto at = std::lower_bound(m_children.begin(), m_children.end(), marker,
                                         [](const Child &c, quint64 m) { return c.marker < m; });
        return at != m_children.end() && at->marker == marker ? int(at - m_children.begin()) : -1;
    }

    // Finds the markers that show again when they moved since; an interface
    // whose marker still shows stays, the others go: at once, but for the
    // one in use, which the event loop deletes. Under a lack of memory the
    // panel has no children.
    void Refresh(const QAccessibleInterface *inUse = nullptr) const
    {
        TMarkerPanel *panel = Panel();
        if (m_seen && *m_seen == panel->LayoutChanges())
            return;
        std::vector<Child> children;
        try {
            const std::vector<std::uint32_t> shown = panel->ShownLabels();
            // A million markers that each show by a sliver: a client is told
            // of the topmost, so that our list and the bridge's reply stay small.
            const std::size_t told = std::min<std::size_t>(shown.size(), kMostMarkerChildren);
            children.reserve(told);
            for (auto i = shown.end() - std::ptrdiff_t(told); i != shown.end(); ++i)
                children.push_back(Child{panel->LabelId(panel->Controls(int(*i))), 0});
        } catch (const std::bad_alloc &) {
            children.clear();
        }
        // Both lists run in the order of marker numbers.
        auto kept = children.begin();
        for (const Child &old : m_children) {
            while (kept != children.end() && kept->marker < old.marker)
                ++kept;
            if (kept != children.end() && kept->marker == old.marker)
                kept->interface = old.interface;
            else if (old.interface && QAccessible::accessibleInterface(old.interface) == inUse)
                Retire(old.interface);
            else if (old.interface)
                QAccessible::deleteAccessibleInterface(old.interface);
        }
        m_children = std::move(children);
        m_seen = panel->LayoutChanges();
    }

    // Leaves an interface that a caller still uses to be deleted from the
    // event loop; where memory is short it stays until the panel goes.
    void Retire(QAccessible::Id id) const
    {
        try {
            m_retired.push_back(id);
            if (m_dropDue)
                return;
            QPointer<TMarkerPanel> panel = Panel();
            QMetaObject::invokeMethod(
                panel,
                [panel] {
                    if (const auto *children = dynamic_cast<PanelInterface *>(QAccessible::queryAccessibleInterface(panel)))
                        children->DropRetired();
                },
                Qt::QueuedConnection);
            m_dropDue = true;
        } catch (const std::bad_alloc &) {
        }
    }

    QMetaObject::Connection m_colorNews;    // from the panel, of a marker's colour
    mutable std::vector<Child> m_children;  // the markers that show, as last found
    mutable std::optional<quint64> m_seen; // the panel's count of changes when they were found
    mutable std::vector<QAccessible::Id> m_retired; // dropped while in use, not yet deleted
    mutable bool m_dropDue = false;                 // the event loop is to delete them
};

TLabel *MarkerInterface::Label() const
{
    TLabel *label = m_panel ? m_panel->LabelById(m_id) : nullptr;
    if (!label)
        return nullptr;
    const auto *children = dynamic_cast<PanelInterface *>(QAccessible::queryAccessibleInterface(m_panel));
    return children && children->Exposes(*this) ? label : nullptr;
}

// A window of ours: named by the application title, since its caption is empty.
class FormInterface final : public QAccessibleWidget
{
public:
    explicit FormInterface(TForm *form) : QAccessibleWidget(form, QAccessible::Window) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()
            && widget()->windowTitle().trimmed().isEmpty())
            return QCoreApplication::applicationName();
        return QAccessibleWidget::text(t);
    }
};

} // namespace

QAccessibleInterface *MakeAccessibleInterface(const QString &className, QObject *object)
{
    // Asked once for each class from the object's own up to QObject; the own one answers.
    if (!object || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    try {
        if (auto *panel = qobject_cast<TMarkerPanel *>(object))
            return new PanelInterface(panel);
        if (auto *form = qobject_cast<TForm *>(object); form && form->isWindow())
            return new FormInterface(form);
    } catch (const std::bad_alloc &) {
        // Asked from inside Qt: no interface rather than an exception through the event loop.
    }
    return nullptr;
}
