// The main window on a real X server: its geometry, a run started by a click, the repaint of
// the map area after it was covered, and End.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyleFactory>
#include <QThread>
#include <QWindow>
#include <functional>
#include <sstream>

#include "app/counter_edit.h"
#include "app/form1.h"
#include "app/paint_box.h"
#include "app/radio_group.h"
#include "tests/support/xvfb.h"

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
  for (int x = 1; x <= GridSide; ++x) {
    for (int y = 1; y <= GridSide; ++y) {
      const QColor shown = screen.pixelColor((x - 1) * 8 + 4, (y - 1) * 8 + 4);
      mismatches += shown != TypeColor(static_cast<uint8_t>(model.TypeIndex(x, y))) ? 1 : 0;
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(screen.pixelColor(0, 0), QColor(Qt::black));
}

TEST_F(WindowTest, UncoveringTheMapBuildsANewConfigurationAndClearsTheChart) {
  // A column on the chart, as a round would draw it.
  for (int t = 1; t <= 4; ++t)
    form_->model().PrevTypeFreq[t] = form_->model().TypeFreq[t];
  form_->model().CountTypes();
  form_->display().DrawProcess(1);
  const auto chartHasBands = [&] {
    return form_->ProcessBox->Picture().pixelColor(14, 200) == QColor(0, 0, 255);
  };
  ASSERT_TRUE(chartHasBands());
  const CellGrid before = form_->model().Grid;

  auto cover = Cover(form_->MapBox, QRect(100, 100, 150, 150));
  EXPECT_EQ(form_->model().Grid, before);  // covering alone changes nothing
  const uint64_t reseedsBefore = form_->seeds().Taken();
  cover->hide();
  ASSERT_TRUE(WaitFor([&] { return form_->model().Grid != before; }, 5000));
  Settle(300);
  EXPECT_EQ(form_->seeds().Taken() - reseedsBefore, 1u);  // one request, one new configuration
  EXPECT_FALSE(chartHasBands());
  EXPECT_EQ(form_->ProcessBox->Picture().pixelColor(10, 200), QColor(Qt::black));  // the axis
}

TEST_F(WindowTest, CoveringOnlyTheChartLeavesTheConfiguration) {
  const CellGrid before = form_->model().Grid;
  auto cover = Cover(form_->ProcessBox, QRect(20, 20, 100, 100));
  cover->hide();
  Settle(500);
  EXPECT_EQ(form_->model().Grid, before);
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
