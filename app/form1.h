// The main window: the map, the evolution chart, the round and iteration counters, the run log,
// the seven option groups and the Start and End buttons.
#pragma once

#include <QWidget>
#include <memory>

#include "model/display.h"
#include "model/model.h"
#include "model/run.h"
#include "views/map_view.h"
#include "views/process_chart.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace trelvane {

class CounterEdit;
class PaintBox;
class RadioGroup;

inline constexpr int ClientWidth = 764;
inline constexpr int ClientHeight = 659;

// Maps the window's typeface names onto the free fonts that stand in for them.
void InstallFontSubstitutes();

class TForm1 : public QWidget {
 public:
  explicit TForm1(std::unique_ptr<SeedSource> seeds = std::make_unique<ClockSeedSource>());
  ~TForm1() override;

  // Event handlers.
  void FormCreate();
  void PaintB1();       // the map area needs repainting: a new configuration
  void BitBtn1Click();  // Start: one complete run
  void BitBtn2Click();  // End: closes the window

  // The option selections as the option groups show them now.
  Options Selections() const;

  Model& model() { return model_; }
  Display& display();  // what a run draws on

  QLabel* StaticText1;
  QLabel* StaticText2;
  QLabel* StaticText3;
  PaintBox* MapBox;
  QLabel* Label2;
  CounterEdit* Edit1;
  QLabel* Label3;
  CounterEdit* Edit2;
  PaintBox* ProcessBox;
  QPlainTextEdit* Memo1;
  QFrame* Panel1;
  RadioGroup* RadioGroup1;
  RadioGroup* RadioGroup2;
  RadioGroup* RadioGroup3;
  RadioGroup* RadioGroup4;
  RadioGroup* RadioGroup5;
  RadioGroup* RadioGroup6;
  RadioGroup* RadioGroup7;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  class WindowDisplay;

  void CreateControls();
  void SetTabOrder();
  void DropInputGivenDuringRun();

  Model model_;
  MapView mapView_;
  ProcessChart chart_;
  std::unique_ptr<WindowDisplay> display_;
  bool running_ = false;
  bool droppingInput_ = false;
};

}  // namespace trelvane
