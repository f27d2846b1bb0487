#include "toolkit/Controls.h"

#include "toolkit/ErrorBox.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include <limits>

TButton::TButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    setAutoDefault(false);
    setDefault(false);
    setFocusPolicy(Qt::StrongFocus);
}

void TButton::keyPressEvent(QKeyEvent *event)
{
    Guarded([&] {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
            event->accept();
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    });
}

TSpeedButton::TSpeedButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAutoDefault(false);
}

TEdit::TEdit(QWidget *parent) : QLineEdit(parent)
{
    setMaxLength(std::numeric_limits<int>::max()); // no length limit
}

void TEdit::focusInEvent(QFocusEvent *event)
{
    Guarded([&] {
        QLineEdit::focusInEvent(event);
        if (event->reason() != Qt::MouseFocusReason && event->reason() != Qt::ActiveWindowFocusReason
            && event->reason() != Qt::PopupFocusReason)
            selectAll();
    });
}

TRadioGroup::TRadioGroup(const QString &item0, const QString &item1, QWidget *parent) : QGroupBox(parent)
{
    setFocusPolicy(Qt::NoFocus);
    for (int i = 0; i < 2; ++i) {
        auto *item = new QRadioButton(i == 0 ? item0 : item1, this);
        item->installEventFilter(this); // arrow keys choose here, not in Qt's own way
        connect(item, &QRadioButton::clicked, this, [this, i] { Guarded([this, i] { Choose(i); }); });
        m_items[size_t(i)] = item;
    }
    SetItemIndex(1);
    LayoutItems();
}

void TRadioGroup::SetItemIndex(int index)
{
    m_itemIndex = index;
    for (int i = 0; i < 2; ++i) {
        QRadioButton *item = m_items[size_t(i)];
        item->setChecked(i == index);
        item->setFocusPolicy(i == index ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

// The user chose item index: the click event follows only a change.
void TRadioGroup::Choose(int index)
{
    if (index == m_itemIndex) {
        m_items[size_t(index)]->setChecked(true); // a click on the selected item keeps it selected
        return;
    }
    SetItemIndex(index);
    emit Click();
}

bool TRadioGroup::eventFilter(QObject *watched, QEvent *event)
{
    bool handled = false;
    Guarded([&] { handled = ChooseByKey(watched, event); });
    return handled || QGroupBox::eventFilter(watched, event);
}

// An arrow key on an item chooses the other one; true when event was such a key.
bool TRadioGroup::ChooseByKey(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right: {
            // With two items every arrow key moves to the other one, wrapping at the ends.
            const int other = watched == m_items[0] ? 1 : 0;
            m_items[size_t(other)]->setFocus(Qt::OtherFocusReason);
            Choose(other);
            return true;
        }
        default:
            break;
        }
    }
    return false;
}

void TRadioGroup::resizeEvent(QResizeEvent *event)
{
    QGroupBox::resizeEvent(event);
    Guarded([this] { LayoutItems(); });
}

// The items share the group's height below a margin of one text height and
// a pixel, each as wide as the group less 10, at left 8.
void TRadioGroup::LayoutItems()
{
    const int pixelSize = font().pixelSize();
    const int textHeight = pixelSize > 0 ? pixelSize : fontMetrics().height();
    const int top = textHeight + 1;
    const int each = (height() - textHeight - 5) / 2;
    for (int i = 0; i < 2; ++i)
        m_items[size_t(i)]->setGeometry(8, top + i * each, width() - 10, each);
}
