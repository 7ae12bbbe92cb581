// The main window: the map, the evolution chart, the round and iteration counters, the run log,
// the seven option groups and the Start and End buttons.
#pragma once

#include <QWidget>
#include <memory>
#include <ostream>
#include <vector>

#include "app/input_boundary.h"
#include "app/session.h"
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
  // Every reseed comes from `masterSeed` (see SessionSeeds); at every Start the headless command
  // that repeats the run is written to `report`.
  TForm1(uint64_t masterSeed, std::ostream& report);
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
  const SessionSeeds& seeds() const { return *seeds_; }

  // The controls that take the focus, in the order of Tab; an option group stands for its
  // selected item.
  std::vector<QWidget*> TabOrder() const;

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
  bool focusNextPrevChild(bool next) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  class WindowDisplay;

  // The controls, in the order the window stacks them: the titles, the map and the counters
  // with the chart, the log and the panel, the seven option groups, the two buttons.
  void CreateControls();
  void CreateTitles();
  void CreateMapAndCounters();
  void CreateLogAndPanel();
  void CreateOptionGroups();
  void CreateButtons();
  void DropInputGivenDuringRun();

  SessionSeeds* seeds_;  // owned by the model
  Model model_;
  MapView mapView_;
  ProcessChart chart_;
  std::unique_ptr<WindowDisplay> display_;
  std::ostream& report_;
  InputBoundary runEnd_;
  bool running_ = false;
  bool droppingInput_ = false;
  bool activated_ = false;
};

}  // namespace trelvane
