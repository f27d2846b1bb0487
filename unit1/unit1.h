#pragma once

#include "toolkit/Controls.h"
#include "toolkit/Form.h"
#include "toolkit/Label.h"
#include "toolkit/MarkerPanel.h"

#include <QLabel>

#include <cstdint>

// The main window: the control panel with the count box, "ok", the mode
// group, "save" and "load" on the left, and the map panel with the floor
// plan and the computer markers filling the rest.
class TForm1 final : public TForm
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    TPanel *Panel1 = nullptr;
    TButton *Button1 = nullptr;
    TEdit *Edit1 = nullptr;
    QLabel *Label1 = nullptr;
    TSpeedButton *SpeedButton2 = nullptr;
    TRadioGroup *rg1 = nullptr;
    TSpeedButton *SpeedButton1 = nullptr;
    TMarkerPanel *Panel2 = nullptr;
    TImage *Image1 = nullptr;

    void Button1Click(QObject *Sender);
    void rg1Click(QObject *Sender);
    void FormCreate(QObject *Sender);
    void SpeedButton2Click(QObject *Sender);
    void SpeedButton1Click(QObject *Sender);

    void MarkerClick(TLabel *Sender);
    void MarkerMouseDown(TLabel *Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void MarkerMouseMove(TLabel *Sender, TShiftState Shift, int X, int Y);
    void MarkerMouseUp(TLabel *Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void SaveLayout();
    void LoadLayout();

private:
    void SetUpWindow();
    void CreateControlPanel();
    void CreateMapPanel();
    void ConnectHandlers();
    TLabel &CreateMarker();
    void NormalWiring(TLabel &marker);
    void DesignWiring(TLabel &marker);
};

// The one main window; set as soon as it exists, before FormCreate runs.
extern TForm1 *Form1;
// The full path of the layout file: the executable's folder and "sys.ini".
extern QString IniFileName;
// The grab point of the drag in progress, relative to the marker's corner.
extern std::int32_t DragStartX;
extern std::int32_t DragStartY;
