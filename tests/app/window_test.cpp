// The main window on a real X server: its geometry, a run started by a click, the repaint of
// the map area after it was covered, End, the keyboard, the captions and indicators as drawn,
// input given during a run, and runs repeated headless from what the window reports.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <sstream>

#include "app/counter_edit.h"
#include "app/form1.h"
#include "app/paint_box.h"
#include "app/radio_group.h"
#include "model/run.h"
#include "tests/support/xvfb.h"
#include "views/image_display.h"

namespace trelvane {
namespace {

using testing::Xdotool;

bool WaitFor(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

void Settle(int milliseconds) {
  WaitFor([] { return false; }, milliseconds);
}

// Keys typed through the X server into the window that has the input focus.
void Keys(const std::string& keys) {
  ASSERT_TRUE(Xdotool("key --delay 20 " + keys));
}

// A real click through the X server at the centre of the widget.
void Click(QWidget* widget) {
  const QPoint at = widget->mapToGlobal(widget->rect().center());
  ASSERT_TRUE(Xdotool("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
                      " click 1"));
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = std::make_unique<TForm1>(99, report_);
    form_->show();
    ASSERT_TRUE(WaitFor([&] { return form_->windowHandle() && form_->windowHandle()->isExposed(); },
                        10000));
    Settle(200);
  }

  QStringList Log() const { return form_->Memo1->toPlainText().split('\n'); }

  // Gives the window the input focus on the X server, as a window manager does.
  void Activate() {
    form_->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return form_->isActiveWindow(); }, 5000));
  }

  // Waits until `widget` has the focus; false if it does not come.
  static bool FocusComesTo(QWidget* widget) {
    return WaitFor([&] { return QApplication::focusWidget() == widget; }, 5000);
  }

  static QString Name(QWidget* widget) {
    if (widget == nullptr) return "nothing";
    if (auto* item = qobject_cast<QRadioButton*>(widget))
      return static_cast<QGroupBox*>(item->parentWidget())->title() + " " + item->text();
    if (auto* button = qobject_cast<QPushButton*>(widget)) return button->text();
    return widget->metaObject()->className();
  }

  // A complete run started by a click on Start.
  void RunFromStart() {
    const auto ends = Log().count("Normal End of Job");
    Click(form_->BitBtn1);
    ASSERT_TRUE(WaitFor([&] { return Log().count("Normal End of Job") == ends + 1; }, 300000));
    Settle(200);
  }

  // Another window over part of the area, shown on the X server.
  static std::unique_ptr<QWidget> Cover(QWidget* area, QRect part) {
    auto cover = std::make_unique<QWidget>();
    cover->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    cover->setGeometry(QRect(area->mapToGlobal(part.topLeft()), part.size()));
    cover->show();
    EXPECT_TRUE(WaitFor([&] { return cover->windowHandle()->isExposed(); }, 5000));
    Settle(200);
    return cover;
  }

  std::ostringstream report_;  // what the window writes to standard error
  std::unique_ptr<TForm1> form_;
};

TEST_F(WindowTest, ControlsSitWhereTheyBelong) {
  EXPECT_EQ(form_->size(), QSize(764, 659));
  EXPECT_EQ(form_->windowTitle(), "Trelvane 2022");
  const struct {
    QWidget* widget;
    QRect geometry;
  } controls[] = {
      {form_->StaticText1, {30, 4, 384, 34}},    {form_->StaticText3, {30, 29, 285, 31}},
      {form_->StaticText2, {459, 17, 213, 27}},  {form_->MapBox, {30, 60, 400, 400}},
      {form_->Label2, {458, 52, 48, 16}},        {form_->Edit1, {542, 46, 40, 21}},
      {form_->Label3, {458, 82, 66, 16}},        {form_->Edit2, {542, 78, 40, 21}},
      {form_->ProcessBox, {438, 108, 251, 352}}, {form_->Memo1, {24, 472, 160, 152}},
      {form_->Panel1, {184, 468, 505, 182}},     {form_->RadioGroup2, {8, 76, 121, 76}},
      {form_->RadioGroup1, {192, 480, 121, 60}}, {form_->RadioGroup3, {321, 480, 112, 56}},
      {form_->RadioGroup4, {321, 544, 112, 80}}, {form_->RadioGroup5, {441, 480, 128, 56}},
      {form_->RadioGroup6, {441, 540, 127, 80}}, {form_->RadioGroup7, {584, 480, 88, 64}},
      {form_->BitBtn1, {584, 552, 72, 24}},      {form_->BitBtn2, {584, 596, 72, 24}},
  };
  for (const auto& c : controls) {
    EXPECT_EQ(c.widget->geometry(), c.geometry) << c.widget->metaObject()->className();
  }
  EXPECT_EQ(form_->RadioGroup2->mapTo(form_.get(), QPoint(0, 0)), QPoint(192, 544));
  EXPECT_EQ(form_->BitBtn1->text(), "Start");
  EXPECT_EQ(form_->BitBtn2->text(), "End");
  EXPECT_EQ(form_->StaticText1->text(), "2 Groups Model of Trelvane ");

  // Resizing the window moves nothing.
  form_->resize(900, 700);
  Settle(100);
  EXPECT_EQ(form_->MapBox->geometry(), QRect(30, 60, 400, 400));
  EXPECT_EQ(form_->BitBtn2->geometry(), QRect(584, 596, 72, 24));
}

TEST_F(WindowTest, DefaultsMatchTheHeadlessOnes) {
  EXPECT_EQ(form_->Selections(), Options{});
  EXPECT_EQ(form_->RadioGroup1->Item(3)->text(), "500");
  EXPECT_EQ(form_->RadioGroup6->Item(4)->text(), "R U");
  EXPECT_TRUE(form_->Edit1->text().isEmpty());
  EXPECT_TRUE(form_->Memo1->toPlainText().isEmpty());
}

TEST_F(WindowTest, StartRunsToTheEndReportsAndTheScreenShowsTheModel) {
  Click(form_->RadioGroup1->Item(0));  // "Rounds" 50
  ASSERT_TRUE(WaitFor([&] { return form_->RadioGroup1->ItemIndex() == 0; }, 5000));
  Click(form_->BitBtn1);
  ASSERT_TRUE(
      WaitFor([&] { return form_->Memo1->toPlainText().contains("Normal End of Job"); }, 300000));
  Settle(200);

  const QStringList log = Log();
  ASSERT_GT(log.size(), 8);
  EXPECT_EQ(log[0], "0 : 0.6109");
  const int rounds = form_->Edit1->text().toInt();
  EXPECT_GE(rounds, 1);
  EXPECT_LE(rounds, 50);
  for (int k = 1; k <= rounds; ++k)
    EXPECT_TRUE(log[k].startsWith(QString::number(k) + " : "));
  EXPECT_EQ(form_->Edit2->text(), "2500");
  EXPECT_EQ(log[log.size() - 3], "Normal End of Job");
  EXPECT_EQ(log[log.size() - 2], " 0.0 1.0");
  EXPECT_EQ(log[log.size() - 1], " 1.0 0.0");

  // What the X server shows is the model's end state, square by square.
  const QPoint origin = form_->MapBox->mapToGlobal(QPoint(0, 0));
  const QImage screen = form_->screen()->grabWindow(0, origin.x(), origin.y(), 400, 400).toImage();
  const Model& model = form_->model();
  int mismatches = 0;
  for (int x = 1; x <= 50; ++x) {
    for (int y = 1; y <= 50; ++y) {
      const QColor shown = screen.pixelColor((x - 1) * 8 + 4, (y - 1) * 8 + 4);
      mismatches += shown != TypeColor(static_cast<uint8_t>(model.TypeIndex(x, y))) ? 1 : 0;
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(screen.pixelColor(0, 0), QColor(Qt::black));
}

TEST_F(WindowTest, UncoveringTheMapBuildsANewConfigurationAndClearsTheChart) {
  // A column on the chart, as a round would draw it.
  form_->model().CountTypes();
  form_->display().DrawProcess(1);
  const auto chartHasBands = [&] {
    return form_->ProcessBox->Picture().pixelColor(14, 200) == QColor(0, 0, 255);
  };
  ASSERT_TRUE(chartHasBands());
  const CellGrid before = form_->model().Grid();

  auto cover = Cover(form_->MapBox, QRect(100, 100, 150, 150));
  EXPECT_EQ(form_->model().Grid(), before);  // covering alone changes nothing
  const uint64_t reseedsBefore = form_->seeds().Taken();
  cover->hide();
  ASSERT_TRUE(WaitFor([&] { return form_->model().Grid() != before; }, 5000));
  Settle(300);
  EXPECT_EQ(form_->seeds().Taken() - reseedsBefore, 1u);  // one request, one new configuration
  EXPECT_FALSE(chartHasBands());
  EXPECT_EQ(form_->ProcessBox->Picture().pixelColor(10, 200), QColor(Qt::black));  // the axis
}

TEST_F(WindowTest, CoveringOnlyTheChartLeavesTheConfiguration) {
  const CellGrid before = form_->model().Grid();
  auto cover = Cover(form_->ProcessBox, QRect(20, 20, 100, 100));
  cover->hide();
  Settle(500);
  EXPECT_EQ(form_->model().Grid(), before);
}

TEST_F(WindowTest, EnterOnAnEditFieldClicksEnd) {
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(form_->Edit1, &enter);
  EXPECT_TRUE(WaitFor([&] { return !form_->isVisible(); }, 5000));
}

TEST_F(WindowTest, EndClosesTheWindow) {
  Click(form_->BitBtn2);
  EXPECT_TRUE(WaitFor([&] { return !form_->isVisible(); }, 5000));
}

// Tab and Shift+Tab go round the controls in their order; an option group is entered at its
// selected item; the static texts and labels are passed over; Tab leaves the log.
TEST_F(WindowTest, TabAndShiftTabGoRoundTheControlsInOrder) {
  Activate();
  ASSERT_TRUE(FocusComesTo(form_->BitBtn1)) << "first activation";
  TForm1& f = *form_;
  QWidget* const order[] = {
      f.BitBtn2,               // End
      f.RadioGroup2->Item(0),  // "Minority Area", inside Panel1: "50x50" is selected
      f.Edit1,
      f.Edit2,
      f.Memo1,                 // the log: Tab goes on from it
      f.RadioGroup1->Item(3),  // "Rounds" 500
      f.RadioGroup3->Item(0),  // "DimSize" 1
      f.RadioGroup4->Item(1),  // "Dist Stress" 1.0
      f.RadioGroup5->Item(4),  // "Distance Par" 4
      f.RadioGroup6->Item(1),  // "impact(dist)" d
      f.RadioGroup7->Item(4),  // "Threshold" 1.5
      f.BitBtn1,               // round to Start
  };
  for (QWidget* expected : order) {
    Keys("Tab");
    EXPECT_TRUE(FocusComesTo(expected))
        << "Tab: " << Name(expected).toStdString() << " expected, "
        << Name(QApplication::focusWidget()).toStdString() << " has the focus";
  }
  for (int i = static_cast<int>(std::size(order)) - 2; i >= -1; --i) {
    QWidget* expected = i >= 0 ? order[i] : f.BitBtn1;
    Keys("shift+Tab");
    EXPECT_TRUE(FocusComesTo(expected))
        << "Shift+Tab: " << Name(expected).toStdString() << " expected, "
        << Name(QApplication::focusWidget()).toStdString() << " has the focus";
  }
  EXPECT_FALSE(f.Memo1->toPlainText().contains('\t'));
}

// A group whose selection was moved is entered at the new selection.
TEST_F(WindowTest, AGroupIsEnteredAtItsSelectedItem) {
  Activate();
  form_->RadioGroup2->SetItemIndex(2);
  form_->BitBtn2->setFocus();
  Keys("Tab");
  EXPECT_TRUE(FocusComesTo(form_->RadioGroup2->Item(2)));
  form_->Edit1->setFocus();
  Keys("shift+Tab");
  EXPECT_TRUE(FocusComesTo(form_->RadioGroup2->Item(2)));
}

TEST_F(WindowTest, ArrowKeysMoveTheSelectionRoundTheGroup) {
  Activate();
  const struct {
    RadioGroup* group;
    const char* key;
    int selected;  // after the key
  } steps[] = {
      {form_->RadioGroup5, "Down", 0},   // "Distance Par": from " 4", the last, round to "nb"
      {form_->RadioGroup5, "Right", 1},  // by the items' order, not their columns
      {form_->RadioGroup5, "Up", 0},    {form_->RadioGroup5, "Left", 4},  // round to the last
      {form_->RadioGroup2, "Down", 1},  // "Minority Area", inside the panel
      {form_->RadioGroup2, "Up", 0},    {form_->RadioGroup3, "Right", 1},  // "DimSize"
  };
  for (const auto& step : steps) {
    step.group->SelectedItem()->setFocus();
    ASSERT_TRUE(FocusComesTo(step.group->SelectedItem()));
    Keys(step.key);
    EXPECT_TRUE(WaitFor([&] { return step.group->ItemIndex() == step.selected; }, 5000))
        << step.group->title().toStdString() << " " << step.key;
    EXPECT_TRUE(FocusComesTo(step.group->Item(step.selected)));
  }
  EXPECT_TRUE(form_->Memo1->toPlainText().isEmpty());
}

// Start takes the focus at the first activation only: a window minimised and restored, or
// unmapped and mapped again, keeps the focus where it was, so a key typed then cannot reach Start.
// Typing into the window in between starts no run.
TEST_F(WindowTest, RestoringTheWindowLeavesTheFocusAndStartsNoRun) {
  Activate();
  ASSERT_TRUE(FocusComesTo(form_->BitBtn1));
  Keys("Tab Tab");
  ASSERT_TRUE(FocusComesTo(form_->RadioGroup2->Item(0)));
  Keys("1");
  form_->showMinimized();
  Settle(200);
  form_->showNormal();
  Activate();
  EXPECT_TRUE(FocusComesTo(form_->RadioGroup2->Item(0)));
  ASSERT_TRUE(Xdotool("windowunmap --sync " + std::to_string(form_->winId())));
  ASSERT_TRUE(Xdotool("windowmap --sync " + std::to_string(form_->winId())));
  Activate();
  Keys("2 space");
  // The last key is served only after all the others: an item clicked through the X server.
  Click(form_->RadioGroup7->Item(0));
  ASSERT_TRUE(WaitFor([&] { return form_->RadioGroup7->ItemIndex() == 0; }, 5000));
  EXPECT_TRUE(form_->Memo1->toPlainText().isEmpty());
  EXPECT_TRUE(form_->Edit1->text().isEmpty());
  EXPECT_EQ(form_->RadioGroup2->ItemIndex(), 0);
}

// The pixels of a caption on the screen, and of the same text drawn alone with no box around it:
// the caption shows whole when both reach equally far.
struct Ink {
  int left = -1;
  int right = -1;  // inclusive; -1: no ink
};

Ink InkColumns(const QImage& image, QRect area, QColor background) {
  Ink ink;
  for (int x = area.left(); x <= area.right(); ++x) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
      const QColor c = image.pixelColor(x, y);
      const int distance = std::abs(c.red() - background.red()) +
                           std::abs(c.green() - background.green()) +
                           std::abs(c.blue() - background.blue());
      if (distance > 150) {
        if (ink.left < 0) ink.left = x;
        ink.right = x;
        break;
      }
    }
  }
  return ink;
}

TEST_F(WindowTest, EveryCaptionShowsWhole) {
  const QImage screen = form_->screen()->grabWindow(form_->winId()).toImage();
  struct Caption {
    QWidget* widget;
    QString text;
    QRect box;  // where the text may lie, in the widget
  };
  std::vector<Caption> captions;
  for (QLabel* label : form_->findChildren<QLabel*>())
    captions.push_back({label, label->text(), label->rect()});
  for (RadioGroup* group : form_->findChildren<RadioGroup*>()) {
    QStyleOptionGroupBox frame;
    frame.initFrom(group);
    frame.text = group->title();
    frame.lineWidth = 1;
    frame.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &frame,
                                                       QStyle::SC_GroupBoxLabel, group);
    // The caption's rows, above the items.
    captions.push_back({group, group->title(),
                        QRect(title.left(), title.top(), group->width() - title.left(),
                              group->Item(0)->y() - title.top())});
    for (int i = 0; i < group->Count(); ++i) {
      QRadioButton* item = group->Item(i);
      QStyleOptionButton option;
      option.initFrom(item);
      const QRect text =
          item->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, item);
      captions.push_back(
          {item, item->text(), QRect(text.left(), 0, item->width() - text.left(), item->height())});
    }
  }
  ASSERT_EQ(captions.size(), 5u + 7u + 30u);
  for (const Caption& caption : captions) {
    const QColor background = caption.widget->palette().color(caption.widget->backgroundRole());
    const QRect box(caption.widget->mapTo(form_.get(), caption.box.topLeft()), caption.box.size());
    const Ink shown = InkColumns(screen, box, background);
    // The text alone, unclipped, in the widget's font.
    const QFontMetrics metrics(caption.widget->font());
    QImage alone(metrics.horizontalAdvance(caption.text) + 40, metrics.height() + 10,
                 QImage::Format_RGB32);
    alone.fill(background);
    {
      QPainter painter(&alone);
      painter.setFont(caption.widget->font());
      painter.setPen(caption.widget->palette().color(QPalette::WindowText));
      painter.drawText(20, 5 + metrics.ascent(), caption.text);
    }
    const Ink whole = InkColumns(alone, alone.rect(), background);
    const std::string name = caption.text.toStdString();
    ASSERT_GE(shown.left, 0) << name;
    EXPECT_EQ(shown.right - shown.left, whole.right - whole.left)
        << name << ": cut; ink " << shown.left << ".." << shown.right << " in the box "
        << box.left() << ".." << box.right();
    EXPECT_LE(shown.right, box.right()) << name << ": the last glyph outside the box";
  }
  // The narrowing is no more than needed: the title still fills most of its box.
  EXPECT_GT(form_->StaticText3->font().stretch(), 80);
}

// Each indicator lies inside its own row, drawn whole: the rows of a group never overlap, and on
// the screen every indicator shows as many rows of ink as when drawn alone.
TEST_F(WindowTest, IndicatorsOfEveryGroupAreWholeAndApart) {
  const QImage screen = form_->screen()->grabWindow(form_->winId()).toImage();
  const auto groups = form_->findChildren<RadioGroup*>();
  ASSERT_EQ(groups.size(), 7);
  for (RadioGroup* group : groups) {
    const QColor background = group->palette().color(QPalette::Window);
    for (int i = 0; i < group->Count(); ++i) {
      QRadioButton* item = group->Item(i);
      const std::string name = group->title().toStdString() + " " + item->text().toStdString();
      for (int j = i + 1; j < group->Count(); ++j)
        EXPECT_FALSE(item->geometry().intersects(group->Item(j)->geometry())) << name;
      QStyleOptionButton option;
      option.initFrom(item);
      const QRect indicator =
          item->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, item);
      EXPECT_TRUE(item->rect().contains(indicator)) << name;
      QImage alone(indicator.size() + QSize(8, 8), QImage::Format_RGB32);
      alone.fill(background);
      {
        QPainter painter(&alone);
        option.rect = QRect(QPoint(4, 4), indicator.size());
        option.state |= item->isChecked() ? QStyle::State_On : QStyle::State_Off;
        item->style()->drawPrimitive(QStyle::PE_IndicatorRadioButton, &option, &painter, item);
      }
      const auto inkRows = [&](const QImage& image, QRect area) {
        return InkColumns(image.transformed(QTransform(0, 1, 1, 0, 0, 0)),
                          QRect(area.top(), area.left(), area.height(), area.width()), background);
      };
      const QRect onScreen(item->mapTo(form_.get(), QPoint(0, 0)) + QPoint(indicator.left(), 0),
                           QSize(indicator.width(), item->height()));
      const Ink shown = inkRows(screen, onScreen);
      const Ink whole = inkRows(alone, alone.rect());
      EXPECT_EQ(shown.right - shown.left, whole.right - whole.left) << name;
    }
  }
}

// What the window writes at Start, run headless, gives the window's log line for line; so does
// the next run of the session after the map was uncovered.
TEST_F(WindowTest, TheReportedCommandRepeatsEachRunHeadless) {
  form_->RadioGroup1->SetItemIndex(0);  // "Rounds" 50
  form_->RadioGroup2->SetItemIndex(3);  // "30x30"
  form_->RadioGroup6->SetItemIndex(4);  // "R U"
  RunFromStart();
  Cover(form_->MapBox, QRect(0, 0, 100, 100))->hide();
  ASSERT_TRUE(
      WaitFor([&] { return form_->ProcessBox->Picture().pixelColor(14, 200) == Qt::white; }, 5000));
  form_->RadioGroup3->SetItemIndex(1);  // "DimSize" 2
  form_->RadioGroup5->SetItemIndex(0);  // "nb"
  RunFromStart();

  const QStringList commands =
      QString::fromStdString(report_.str()).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(commands.size(), 2);
  EXPECT_TRUE(
      commands[0].startsWith("trelvane-cli run --rounds 50 --area 30x30 --dim-size 1 "
                             "--dist-stress 1.0 --distance-par 4 --impact RU "
                             "--threshold 1.5 --seed "))
      << commands[0].toStdString();
  QStringList headless;
  for (QString command : commands) {
    command.replace("trelvane-cli", TRELVANE_CLI);
    FILE* pipe = popen(command.toUtf8().constData(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr)
      headless << QString::fromUtf8(line).chopped(1);
    ASSERT_EQ(pclose(pipe), 0) << command.toStdString();
  }
  EXPECT_EQ(headless, Log());
}

// The chart and map pictures drawn without a screen (as the sweeps keep them) are the window's
// own, pixel for pixel, for the same run.
TEST_F(WindowTest, PicturesDrawnWithoutAScreenEqualTheWindow) {
  form_->RadioGroup1->SetItemIndex(0);  // "Rounds" 50
  RunFromStart();
  const QString command = QString::fromStdString(report_.str()).trimmed();
  const uint64_t seed = command.section(' ', -1).toULongLong();

  Model model(std::make_unique<MasterSeedSource>(seed), ParametersFor(form_->Selections()));
  ImageDisplay images(model);
  trelvane::Run run(model, images);
  run.Execute();
  const QImage chart = images.Chart();
  const QImage map = images.Map();
  ASSERT_EQ(chart.size(), form_->ProcessBox->size());

  const auto grab = [&](QWidget* area) {
    const QPoint at = area->mapToGlobal(QPoint(0, 0));
    return form_->screen()
        ->grabWindow(0, at.x(), at.y(), area->width(), area->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  };
  EXPECT_EQ(chart, grab(form_->ProcessBox));
  EXPECT_EQ(map, grab(form_->MapBox));
  EXPECT_EQ(chart.pixelColor(250, 200), QColor(Qt::white));  // no outline on the right
  EXPECT_EQ(chart.pixelColor(120, 351), QColor(Qt::white));  // nor at the bottom

  // As a picture file keeps it.
  QBuffer png;
  ASSERT_TRUE(chart.save(&png, "PNG"));
  EXPECT_EQ(QImage::fromData(png.data(), "PNG").convertToFormat(QImage::Format_RGB32), chart);
}

// Clicks and keys given while a run holds the window are dropped; those given once it has ended
// are served, even before the window has caught up with what waited meanwhile.
TEST_F(WindowTest, InputDuringARunIsDroppedAndInputAfterItIsServed) {
  form_->RadioGroup1->SetItemIndex(0);  // "Rounds" 50
  Click(form_->BitBtn2);                // End, waiting while the run below holds the thread
  form_->BitBtn1Click();
  // Served after the click on End: once it is selected, the click on End has been seen.
  Click(form_->RadioGroup7->Item(0));
  ASSERT_TRUE(WaitFor([&] { return form_->RadioGroup7->ItemIndex() == 0; }, 5000));
  EXPECT_TRUE(form_->isVisible());
  EXPECT_EQ(Log().count("Normal End of Job"), 1);

  // A click given in the first turn of the event loop after a run, which also serves the
  // uncover that came during the run.
  auto cover = Cover(form_->MapBox, QRect(0, 0, 100, 100));
  cover->hide();
  QTimer::singleShot(0, form_.get(), [this] { Click(form_->BitBtn2); });
  form_->BitBtn1Click();
  EXPECT_TRUE(WaitFor([&] { return !form_->isVisible(); }, 5000));
}

}  // namespace
}  // namespace trelvane

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  trelvane::testing::XvfbServer server;
  if (!server.ok()) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QLocale::setDefault(QLocale::c());
  trelvane::InstallFontSubstitutes();
  return RUN_ALL_TESTS();
}
