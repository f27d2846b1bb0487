#pragma once

#include <QScrollBar>
#include <QString>
#include <QWidget>

#include <unordered_set>

// A window that owns named components: its fixed controls and the markers
// created at run time. Component names are unique within the window,
// ignoring the case of ASCII letters.
class TForm : public QWidget
{
    Q_OBJECT

public:
    explicit TForm(QWidget *parent = nullptr);
    ~TForm() override;

    // True when a component of this window bears name, ASCII case ignored.
    bool HasComponentNamed(const QString &name) const;
    // Checks that name may be given to a component of this window: empty, or
    // an identifier that no other component bears. Throws EComponentError.
    void ValidateComponentName(const QString &name) const;
    // Records and forgets the names of the window's components.
    void InsertComponentName(const QString &name);
    void RemoveComponentName(const QString &name);

    // The scroll bar along the bottom that a window narrower than its content shows.
    QScrollBar *HorzScrollBar();

protected:
    // Names a fixed control: its object name and its component name.
    void NameControl(QWidget *control, const QString &name);

private:
    struct AsciiCaseHash
    {
        size_t operator()(const QString &s) const noexcept;
    };
    struct AsciiCaseEqual
    {
        bool operator()(const QString &a, const QString &b) const noexcept;
    };
    std::unordered_set<QString, AsciiCaseHash, AsciiCaseEqual> m_componentNames;
    QScrollBar *m_horzScrollBar = nullptr;
};

// True when name is an identifier: an ASCII letter or "_", then ASCII letters, digits or "_".
bool IsValidIdent(const QString &name);
