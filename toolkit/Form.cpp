/*
 * Keeps the names that a window's components hold and lays out its two docked panels. New names go
 * through RenameComponent, and a refused one leaves the set as it was. DockPanels, a resize and a
 * move of the scroll bar all end in AlignPanels, which works out both panels' places anew from the
 * window's size and the bar's value.
 */
#include "toolkit/Form.h"

#include "toolkit/ErrorBox.h"
#include "base/BidiIsolate.h"
#include "base/Bitmap.h"
#include "base/Errors.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include <algorithm>

TForm::TForm(QWidget *parent) : QWidget(parent) {}

// Left to QWidget's destructor, the children would die after m_componentNames, and one that gives
// back its name would reach a dead set. Each delete takes the child off the list that findChild
// searches, so the loop ends.
TForm::~TForm()
{
    // Controls die before the names they hold are forgotten; one at a time,
    // as a list of them would take memory that a destructor may not fail for.
    while (QWidget *child = findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
}

bool TForm::HasComponentNamed(const QString &name) const
{
    return !name.isEmpty() && m_componentNames.contains(name);
}

void TForm::RenameComponent(const QString &oldName, const QString &newName)
{
    if (!newName.isEmpty()) {
        if (!IsValidIdent(newName))
            throw EComponentError(QStringLiteral("''%1'' is not a valid component name").arg(BidiIsolated(newName)));
        if (!oldName.isEmpty() && oldName.compare(newName, Qt::CaseInsensitive) == 0) {
            // Another spelling of the component's own name is no clash.
            RemoveComponentName(oldName);
            // The old spelling had to go first: the set ignores ASCII case, so "marker1" still in
            // it would keep "Marker1" out.
            m_componentNames.insert(newName);
            return;
        }
        // The new name goes in before the old one comes out, so a clash throws while the component
        // still holds its old name.
        if (!m_componentNames.insert(newName))
            throw EComponentError(QStringLiteral("A component named %1 already exists").arg(BidiIsolated(newName)));
        RemoveComponentName(oldName);
        return;
    }
    RemoveComponentName(oldName);
}

void TForm::RemoveComponentName(const QString &name)
{
    if (!name.isEmpty())
        m_componentNames.remove(name);
}

QScrollBar *TForm::HorzScrollBar()
{
    if (!m_horzScrollBar) {
        m_horzScrollBar = new QScrollBar(Qt::Horizontal, this);
        m_horzScrollBar->hide();
        connect(m_horzScrollBar, &QScrollBar::valueChanged, this, [this] { Guarded([this] { AlignPanels(); }); });
    }
    return m_horzScrollBar;
}

void TForm::DockPanels(QWidget *left, int leftWidth, QWidget *client)
{
    m_dockedLeft = left;
    m_dockedWidth = leftWidth;
    m_client = client;
    AlignPanels();
}

void TForm::LoadIcon(const QString &resource)
{
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(ReadBitmapResource(resource))));
}

void TForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Guarded([this] { AlignPanels(); });
}

// The docked panel keeps its width and the full client height; the client
// panel takes the rest. A window narrower than the docked panel scrolls.
void TForm::AlignPanels()
{
    if (!m_dockedLeft || !m_client)
        return;
    QScrollBar *bar = HorzScrollBar();
    const bool scrolls = width() < m_dockedWidth;
    const int barHeight = scrolls ? bar->sizeHint().height() : 0;
    const int clientHeight = std::max(0, height() - barHeight);
    if (scrolls) {
        // For a window 300 wide and a docked panel of 400 the range is 0 to 100. At value 100, dx
        // is -100: the panel spans -100 to 300, and the client starts at 300 with no width.
        bar->setRange(0, m_dockedWidth - width());
        bar->setPageStep(width());
        bar->setGeometry(0, clientHeight, width(), barHeight);
    } else {
        // A changed value, here or through setRange above, runs AlignPanels again from inside;
        // that run finds the value settled and goes no deeper.
        bar->setValue(0);
    }
    bar->setVisible(scrolls);
    const int dx = scrolls ? -bar->value() : 0;
    m_dockedLeft->setGeometry(dx, 0, m_dockedWidth, clientHeight);
    m_client->setGeometry(dx + m_dockedWidth, 0, std::max(0, width() - m_dockedWidth), clientHeight);
}

void TForm::ForgetRunTimeNames()
{
    // RunTimeNameCount subtracts the number of fixed names from the set's size, so the fixed names
    // must go back in: with 5 controls and 20 markers it falls from 25 - 5 = 20 to 5 - 5 = 0.
    m_componentNames.clear();
    for (const QString &name : m_controlNames)
        m_componentNames.insert(name);
}

void TForm::NameControl(QObject *control, const QString &name)
{
    // Throws on a clash before the control or the list is touched.
    RenameComponent(QString(), name);
    control->setObjectName(name);
    m_controlNames.push_back(name);
}

bool IsValidIdent(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
        const bool digit = c >= u'0' && c <= u'9';
        // "a1" and "_1" pass, "1a" does not.
        if (!(letter || (digit && i > 0)))
            return false;
    }
    return true;
}
