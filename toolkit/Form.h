#pragma once

#include <QScrollBar>
#include <QString>
#include <QWidget>

#include "base/NameSet.h"

// A window that owns named components: its fixed controls and the markers
// created at run time. Component names are unique within the window,
// ignoring the case of ASCII letters; an empty name clashes with nothing.
class TForm : public QWidget
{
    Q_OBJECT

public:
    explicit TForm(QWidget *parent = nullptr);
    ~TForm() override;

    // True when a component of this window bears name, ASCII case ignored.
    bool HasComponentNamed(const QString &name) const;
    // Gives a component newName in place of oldName. Throws EComponentError,
    // changing nothing, when newName is neither empty nor an identifier, or
    // when another component already bears it; the message quotes newName
    // set apart for bidirectional display.
    void RenameComponent(const QString &oldName, const QString &newName);
    // Forgets the name of a component that is destroyed.
    void RemoveComponentName(const QString &name);
    // The names given at run time, not to the fixed controls, and forgetting them all at once.
    int RunTimeNameCount() const { return m_componentNames.size() - int(m_controlNames.size()); }
    void ForgetRunTimeNames();

    // The scroll bar along the bottom that a window narrower than its content shows.
    QScrollBar *HorzScrollBar();

    // Docks left to the left edge at leftWidth pixels and the full client
    // height, and client in the rest. A client area narrower than leftWidth
    // shows the scroll bar along the bottom and scrolls both.
    void DockPanels(QWidget *left, int leftWidth, QWidget *client);

    // Gives the bitmap compiled in at resource as its icon to the whole
    // program, whose every window shows it: this one and each error box,
    // also one shown before this window opens.
    void LoadIcon(const QString &resource);

protected:
    void resizeEvent(QResizeEvent *event) override;
    // Names a fixed control: its object name and its component name.
    void NameControl(QObject *control, const QString &name);

private:
    NameSet m_componentNames;
    std::vector<QString> m_controlNames; // the fixed controls' names, also in m_componentNames
    void AlignPanels();

    QScrollBar *m_horzScrollBar = nullptr;
    QWidget *m_dockedLeft = nullptr;
    int m_dockedWidth = 0;
    QWidget *m_client = nullptr;
};

// True when name is an identifier: an ASCII letter or "_", then ASCII letters, digits or "_".
bool IsValidIdent(const QString &name);
