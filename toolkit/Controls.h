#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <array>

// A push button that Enter presses while it has the keyboard focus itself.
class TButton final : public QPushButton
{
    Q_OBJECT

public:
    explicit TButton(const QString &text, QWidget *parent);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// A push button that never takes the keyboard focus.
class TSpeedButton final : public QPushButton
{
    Q_OBJECT

public:
    explicit TSpeedButton(const QString &text, QWidget *parent);
};

// A single-line text entry that selects its whole text when the keyboard
// focus reaches it other than by a mouse click.
class TEdit final : public QLineEdit
{
    Q_OBJECT

public:
    explicit TEdit(QWidget *parent);

protected:
    void focusInEvent(QFocusEvent *event) override;
};

// A framed group of two option buttons, one selected. Click() is raised
// after ItemIndex has changed by the user's choice: a mouse click on the
// unselected item, or an arrow key while the group has the focus. Only the
// selected item takes part in the tab order.
class TRadioGroup final : public QGroupBox
{
    Q_OBJECT

public:
    TRadioGroup(const QString &item0, const QString &item1, QWidget *parent);

    int ItemIndex() const { return m_itemIndex; }
    // Selects an item without raising Click().
    void SetItemIndex(int index);
    QRadioButton *Item(int index) const { return m_items[size_t(index)]; }

signals:
    void Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void Choose(int index);
    bool ChooseByKey(QObject *watched, QEvent *event);
    void LayoutItems();

    std::array<QRadioButton *, 2> m_items{};
    int m_itemIndex = -1;
};
