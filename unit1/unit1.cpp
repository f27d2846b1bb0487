// The main window of floormap and its unit-level state: layout, start-up, the
// marker board, grid generation, the two modes and the layout file.
//
// The widget layer (toolkit/) gives the controls, the map panel and the error
// box, in whose guard every handler runs; the base layer (base/) gives the
// bitmap reader and the integer text rule. The range check of grid generation
// names line 65 of this file in its message, so the lines above it count.

#include "unit1/unit1.h"

#include "base/Assert.h"
#include "base/Errors.h"
#include "base/IntText.h"
#include "ini/IniFile.h"
#include "toolkit/Application.h"
#include "toolkit/ErrorBox.h"
#include "toolkit/MingFont.h"

#include <QFont>
#include <QString>

#include <cstdint>

TForm1 *Form1 = nullptr;
QString IniFileName;
std::int32_t DragStartX = 0;
std::int32_t DragStartY = 0;

namespace {

constexpr int kMarkerWidth = 50;
constexpr int kMarkerHeight = 30;
constexpr int kMarkerGap = 5;   // between markers of the grid, across and down
constexpr int kGridMargin = 10; // from the panel's corner to the first marker
constexpr int kMaxGridCount = 50; // grid generation's most; a load takes as many as the file lists
constexpr std::int32_t kMaxLoadCount = 1000000; // a count above this is a damaged file
constexpr int kControlPanelWidth = 153;
constexpr int kWindowLeft = 89; // the window at design: its outer corner on the screen,
constexpr int kWindowTop = 111;
constexpr int kClientWidth = 658; // and its client area
constexpr int kClientHeight = 371;

// "PC" followed by n in decimal: the name and caption of marker n of a grid,
// and the section that a load reads marker n from.
QString markerName(std::int32_t n)
{
    return QStringLiteral("PC") + QString::number(n);
}

// Where a dragged marker's coordinate goes: at moved by the pointer's step from grab.
std::int32_t draggedTo(std::int32_t at, std::int32_t pointer, std::int32_t grab)
{
    return Wrap32(std::int64_t(at) + pointer - grab);
}

} // namespace

// Grid generation: the count from the count box, checked, then that many
// new yellow markers in rows from the map's top-left corner, saved at once.
void TForm1::Button1Click(QObject * /*Sender*/)
{
    const std::int32_t Count = StrToInt(Edit1->text());
    // The range check, in every build, before anything changes; its message names line 65.
    static_assert(__LINE__ == 64, "the range check must stay on line 65, as its message says");
    Assert(Count >= 1 && Count <= kMaxGridCount, QStringLiteral("請輸入1到") + QString::number(kMaxGridCount));

    Panel2->DestroyControls();

    int left = kGridMargin;
    int top = kGridMargin;
    for (std::int32_t n = 1; n <= Count; ++n) {
        TLabel &marker = CreateMarker();
        marker.SetWidth(kMarkerWidth);
        marker.SetHeight(kMarkerHeight);
        const QString name = markerName(n);
        marker.SetCaption(name);
        marker.SetName(name);
        // A new row begins when the marker would reach past the panel's width.
        if (left + kMarkerWidth > Panel2->width()) {
            left = kGridMargin;
            top += kMarkerHeight + kMarkerGap;
        }
        marker.SetLeft(left);
        marker.SetTop(top);
        left += kMarkerWidth + kMarkerGap;
    }
    SaveLayout();
}

TForm1::TForm1(QWidget *parent) : TForm(parent)
{
    Form1 = this;
    SetUpWindow();
    CreateControlPanel();
    CreateMapPanel();
    ConnectHandlers();
    Guarded([this] { FormCreate(this); });
}

// The window itself: its font, used by every control and marker, its look,
// its place on the screen and its size.
void TForm1::SetUpWindow()
{
    setFont(MingFont(16)); // "細明體" at a 16-pixel character height, or the same Ming style
    setWindowTitle(QStringLiteral(" ")); // no text: given an empty title, Qt shows the program's name
    LoadIcon(QStringLiteral(":/floormap-icon.bmp")); // read by our own reader: no image plugins to load
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    move(kWindowLeft, kWindowTop);
    resize(kClientWidth, kClientHeight);
}

// The control panel on the left: the count box with its label and "ok", the
// mode group, "save" and "load".
void TForm1::CreateControlPanel()
{
    Panel1 = new TPanel(this);
    NameControl(Panel1, QStringLiteral("Panel1"));
    Label1 = new QLabel(QStringLiteral("輸入電腦台數"), Panel1);
    NameControl(Label1, QStringLiteral("Label1"));
    Label1->setAutoFillBackground(true);
    Label1->setBackgroundRole(QPalette::Button);
    Label1->move(16, 8);
    // Sized to its text: the text's width, and the character height the layout is drawn for.
    Label1->resize(Label1->fontMetrics().horizontalAdvance(Label1->text()), Label1->font().pixelSize());
    SpeedButton2 = new TSpeedButton(QStringLiteral("save"), Panel1);
    NameControl(SpeedButton2, QStringLiteral("SpeedButton2"));
    SpeedButton2->setGeometry(16, 184, 113, 33);
    SpeedButton1 = new TSpeedButton(QStringLiteral("load"), Panel1);
    NameControl(SpeedButton1, QStringLiteral("SpeedButton1"));
    SpeedButton1->setGeometry(16, 224, 113, 33);
    Button1 = new TButton(QStringLiteral("ok"), Panel1);
    NameControl(Button1, QStringLiteral("Button1"));
    Button1->setGeometry(88, 40, 49, 25);
    Edit1 = new TEdit(Panel1);
    NameControl(Edit1, QStringLiteral("Edit1"));
    Edit1->setGeometry(16, 40, 65, 24);
    Label1->setBuddy(Edit1); // the count box is known by its label's text
    rg1 = new TRadioGroup(QStringLiteral("設計模式"), QStringLiteral("一般模式"), Panel1);
    NameControl(rg1, QStringLiteral("rg1"));
    rg1->setGeometry(16, 88, 113, 73);

    // Tab order: "ok", the count box, the selected mode item, and back to "ok".
    setTabOrder(Button1, Edit1);
    setTabOrder(Edit1, rg1->Item(0));
    setTabOrder(rg1->Item(0), rg1->Item(1));
    Button1->setFocus(Qt::OtherFocusReason);
}

// The map panel with the built-in map picture, until "map.bmp" replaces it.
// The panel paints the picture behind its markers, and the picture is no child of it: a walk over
// the panel's children meets markers only, so no handler lifts the picture out and restores it.
void TForm1::CreateMapPanel()
{
    Panel2 = new TMarkerPanel(this);
    NameControl(Panel2, QStringLiteral("Panel2"));
    Image1 = new TImage(Panel2, QStringLiteral(":/builtin-map.bmp"));
    Panel2->SetImage(Image1);
    NameControl(Image1, QStringLiteral("Image1"));
    DockPanels(Panel1, kControlPanelWidth, Panel2);
}

// Every handler runs inside the guard that shows its errors in the error box.
void TForm1::ConnectHandlers()
{
    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(Button1); }); });
    connect(rg1, &TRadioGroup::Click, this, [this] { Guarded([this] { rg1Click(rg1); }); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { Guarded([this] { SpeedButton2Click(SpeedButton2); }); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { Guarded([this] { SpeedButton1Click(SpeedButton1); }); });
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}

// Start-up: the layout file and the map picture are found beside the
// executable, whatever the working directory; then the saved layout loads.
void TForm1::FormCreate(QObject * /*Sender*/)
{
    const QString exeName = TApplication::instance()->ExeName();
    const QString folder = exeName.left(exeName.lastIndexOf(QLatin1Char('/')) + 1);
    IniFileName = folder + QStringLiteral("sys.ini");
    Image1->LoadFromFile(folder + QStringLiteral("map.bmp"));
    LoadLayout();
}

void TForm1::SpeedButton2Click(QObject * /*Sender*/)
{
    SaveLayout();
}

void TForm1::SpeedButton1Click(QObject * /*Sender*/)
{
    LoadLayout();
}

// The toggle click: red becomes yellow, any other colour red.
void TForm1::MarkerClick(TLabel *Sender)
{
    Sender->SetColor(Sender->Color() == clRed ? clYellow : clRed);
}

// The mode switch rewires every marker there is: design mode drags, normal mode toggles.
void TForm1::rg1Click(QObject * /*Sender*/)
{
    const int index = rg1->ItemIndex();
    for (int i = 0; i < Panel2->ControlCount(); ++i) {
        if (index == 0)
            DesignWiring(Panel2->Controls(i));
        else if (index == 1)
            NormalWiring(Panel2->Controls(i));
    }
}

// The design-mode wiring: the three drag handlers, no click.
void TForm1::DesignWiring(TLabel &marker)
{
    marker.OnMouseMove = TMouseMoveEvent::Bind<&TForm1::MarkerMouseMove>(this);
    marker.OnMouseDown = TMouseEvent::Bind<&TForm1::MarkerMouseDown>(this);
    marker.OnMouseUp = TMouseEvent::Bind<&TForm1::MarkerMouseUp>(this);
    marker.OnClick = {};
}

// The normal-mode wiring: a click toggles, nothing drags.
void TForm1::NormalWiring(TLabel &marker)
{
    marker.OnMouseMove = {};
    marker.OnMouseDown = {};
    marker.OnMouseUp = {};
    marker.OnClick = TNotifyEvent::Bind<&TForm1::MarkerClick>(this);
}

// A new marker on the map panel, above the others, with the settings every
// marker shares: yellow, its size no longer following its caption, the
// caption centred both ways, and the normal-mode wiring whatever the mode.
TLabel &TForm1::CreateMarker()
{
    TLabel &marker = Panel2->CreateLabel(this);
    marker.SetColor(clYellow);
    marker.SetAutoSize(false);
    marker.SetAlignment(TAlignment::taCenter);
    marker.SetLayout(TTextLayout::tlCenter);
    NormalWiring(marker);
    return marker;
}

// Drag start: the pressed marker takes the pointer and the grab point is noted.
void TForm1::MarkerMouseDown(TLabel *Sender, TMouseButton Button, TShiftState Shift, int X, int Y)
{
    Q_UNUSED(Button);
    Q_UNUSED(Shift);
    Panel2->SetCaptureControl(Sender);
    DragStartX = X;
    DragStartY = Y;
}

// Drag step: the grab point stays under the pointer; nothing is clamped.
void TForm1::MarkerMouseMove(TLabel *Sender, TShiftState Shift, int X, int Y)
{
    Q_UNUSED(Sender);
    Q_UNUSED(Shift);
    TLabel *captured = Panel2->GetCaptureControl();
    if (!captured)
        return;
    captured->SetLeft(draggedTo(captured->Left(), X, DragStartX));
    captured->SetTop(draggedTo(captured->Top(), Y, DragStartY));
}

// Drag end: the first release of any button lets the marker go.
void TForm1::MarkerMouseUp(TLabel *Sender, TMouseButton Button, TShiftState Shift, int X, int Y)
{
    Q_UNUSED(Sender);
    Q_UNUSED(Button);
    Q_UNUSED(Shift);
    Q_UNUSED(X);
    Q_UNUSED(Y);
    Panel2->ReleaseCapture();
}

// Writes the board to the layout file: the count, then one section per
// marker named by its name, in the order of the board.
void TForm1::SaveLayout()
{
    TIniFile ini(IniFileName);
    ini.WriteInteger(u"sys", u"count", Panel2->ControlCount());
    for (int i = 0; i < Panel2->ControlCount(); ++i) {
        const TLabel &marker = Panel2->Controls(i);
        const QString &section = marker.Name();
        ini.WriteString(section, u"caption", marker.Caption());
        ini.WriteInteger(section, u"left", marker.Left());
        ini.WriteInteger(section, u"top", marker.Top());
        ini.WriteInteger(section, u"width", marker.Width());
        ini.WriteInteger(section, u"height", marker.Height());
    }
    ini.UpdateFile();
}

// Replaces the board by the layout file's markers. A load reads marker n
// from section PCn, whatever name it was saved under.
void TForm1::LoadLayout()
{
    TIniFile ini(IniFileName);
    const std::int32_t count = ini.ReadInteger(u"sys", u"count", 0);
    if (count > kMaxLoadCount)
        throw Exception(QStringLiteral("The layout file lists %1 computers; at most %2 can be loaded")
                            .arg(count)
                            .arg(kMaxLoadCount));

    Panel2->DestroyControls();

    for (std::int32_t n = 1; n <= count; ++n) {
        TLabel &marker = CreateMarker();
        const QString section = markerName(n);
        marker.SetCaption(ini.ReadString(section, u"caption", QString()));
        marker.SetName(marker.Caption());
        marker.SetWidth(ini.ReadInteger(section, u"width", 0));
        marker.SetHeight(ini.ReadInteger(section, u"height", 0));
        marker.SetTop(ini.ReadInteger(section, u"top", 0));
        marker.SetLeft(ini.ReadInteger(section, u"left", 0));
    }
}
