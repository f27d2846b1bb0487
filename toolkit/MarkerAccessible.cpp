#include "toolkit/MarkerAccessible.h"

#include "toolkit/ErrorBox.h"
#include "toolkit/Form.h"
#include "toolkit/MarkerPanel.h"

#include <QAccessibleWidget>
#include <QPointer>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// v within the range of int.
int clampToInt(std::int64_t v)
{
    return int(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A caption as it shows: with accelerator characters, a single "&" is not
// shown and "&&" shows one "&".
QString shownCaption(const TLabel &label)
{
    const QString &caption = label.Caption();
    if (!label.ShowAccelChar() || !caption.contains(QLatin1Char('&')))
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

// One marker of a map panel, known by its place in the panel's stacking
// order: valid while the panel has a marker there.
class MarkerInterface final : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    MarkerInterface(TMarkerPanel *panel, int index) : m_panel(panel), m_index(index) {}

    TMarkerPanel *Panel() const { return m_panel; }
    int Index() const { return m_index; }

    // The marker, or none once the panel or the marker has gone.
    TLabel *Label() const
    {
        if (!m_panel || m_index >= m_panel->ControlCount())
            return nullptr;
        return &m_panel->Controls(m_index);
    }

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
        state.invisible = !label->Visible() || !m_panel->isVisible();
        state.disabled = !label->Enabled();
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
    int m_index;
};

// The map panel, whose children are its markers in stacking order, the
// backmost first. A marker's interface is made when a client first asks for it.
class PanelInterface final : public QAccessibleWidget
{
public:
    explicit PanelInterface(TMarkerPanel *panel) : QAccessibleWidget(panel, QAccessible::Pane) {}

    ~PanelInterface() override
    {
        for (const QAccessible::Id id : m_children)
            if (id)
                QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override
    {
        const int count = Panel()->ControlCount();
        // Interfaces of markers that have gone are dropped.
        while (int(m_children.size()) > count) {
            if (m_children.back())
                QAccessible::deleteAccessibleInterface(m_children.back());
            m_children.pop_back();
        }
        return count;
    }

    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (int(m_children.size()) <= index)
            m_children.resize(size_t(index) + 1, 0);
        QAccessible::Id &id = m_children[size_t(index)];
        if (!id)
            id = QAccessible::registerAccessibleInterface(new MarkerInterface(Panel(), index));
        return QAccessible::accessibleInterface(id);
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *marker = dynamic_cast<const MarkerInterface *>(child);
        if (!marker || marker->Panel() != Panel() || !marker->isValid())
            return -1;
        return marker->Index();
    }

    // The topmost marker under the screen point, as a click would find it.
    QAccessibleInterface *childAt(int x, int y) const override
    {
        TMarkerPanel *panel = Panel();
        const TLabel *hit = panel->ControlAt(panel->mapFromGlobal(QPoint(x, y)));
        if (!hit)
            return nullptr;
        for (int i = panel->ControlCount() - 1; i >= 0; --i)
            if (&panel->Controls(i) == hit)
                return child(i);
        return nullptr;
    }

private:
    TMarkerPanel *Panel() const { return static_cast<TMarkerPanel *>(widget()); }

    mutable std::vector<QAccessible::Id> m_children; // 0 where no client has asked for the marker yet
};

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

QAccessibleInterface *OurAccessibleInterface(const QString &className, QObject *object)
{
    // Asked once for each class from the object's own up to QObject; the own one answers.
    if (!object || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    if (auto *panel = qobject_cast<TMarkerPanel *>(object))
        return new PanelInterface(panel);
    if (auto *form = qobject_cast<TForm *>(object); form && form->isWindow())
        return new FormInterface(form);
    return nullptr;
}

void AnnounceColorChange(TMarkerPanel &panel, int index)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent changed(&panel, QAccessible::DescriptionChanged);
    changed.setChild(index);
    QAccessible::updateAccessibility(&changed);
}
