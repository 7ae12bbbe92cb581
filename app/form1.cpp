/*
 * Builds the main window at fixed pixel positions and drives the model from it. The option groups
 * are read into Options, which configure the model; a run then executes on the window's own thread
 * and draws through WindowDisplay, which paints into the boxes' pictures and presents the changed
 * part. Because a run blocks the event loop, running_ guards against a second start, and input
 * queued meanwhile is filtered out afterwards by eventFilter with the help of runEnd_. The
 * controls and the display have to exist before FormCreate draws the first configuration.
 */
#include "app/form1.h"

#include <QApplication>
#include <QExposeEvent>
#include <QFont>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWindow>
#include <algorithm>

#include "app/caption_fit.h"
#include "app/counter_edit.h"
#include "app/glyphs.h"
#include "app/paint_box.h"
#include "app/radio_group.h"

namespace trelvane {
namespace {

const QString kPGothic = QStringLiteral("ＭＳ Ｐゴシック");  // MS PGothic
const QString kGothic = QStringLiteral("ＭＳ ゴシック");     // MS Gothic

// Sizes are in pixels, not points, so text keeps its proportion to the fixed pixel geometry
// whatever the screen's resolution.
QFont Font(const QString& family, int pixels, bool bold = false) {
  QFont font(family);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// Sets both roles, so one helper serves widgets whether the style draws their text as window text
// or as button text.
void SetTextColor(QWidget* widget, QColor color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::ButtonText, color);
  widget->setPalette(palette);
}

// The parent owns the label and deletes it, so the raw pointers kept in TForm1 need no cleanup.
// The geometry is relative to that parent.
QLabel* Text(QWidget* parent, const QString& text, QRect geometry, QFont font, QColor color,
             Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(geometry);
  label->setFont(font);
  label->setAlignment(alignment);
  SetTextColor(label, color);
  return label;
}

const QColor kNavy(0, 0, 128);
const QColor kCream(255, 251, 240);
const QColor kSkyBlue(166, 202, 240);
const QColor kMedGray(160, 160, 164);

// The size is passed along because a string_view need not end in a null character.
QString FromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QStringList Items(const OptionGroup& group) {
  QStringList items;
  for (const auto item : group.items)
    items << FromView(item.caption);
  return items;
}

// The box of option group number `index` (in window order), its default item selected.
RadioGroup* OptionGroupBox(QWidget* parent, std::size_t index, QRect geometry, int columns,
                           QColor color, const QString& family) {
  const OptionGroup& group = OptionGroups()[index];
  auto* radio = new RadioGroup(parent, FromView(group.title), Items(group), columns, color);
  radio->setFont(Font(family, 13, true));
  SetTextColor(radio, kNavy);
  for (int i = 0; i < radio->Count(); ++i)
    SetTextColor(radio->Item(i), kNavy);
  radio->setGeometry(geometry);
  radio->ArrangeButtons();
  // group.field is a pointer to a member of Options, so reading a default-built Options through it
  // gives this group's default item. It has to be selected before FormCreate, which configures the
  // model from the selections.
  radio->SetItemIndex(Options{}.*group.field);
  return radio;
}

}  // namespace

// Has to run before the window is built, because FitCaptions measures the captions once with
// whatever faces these names resolve to.
void InstallFontSubstitutes() {
  QFont::insertSubstitution(kPGothic, "IPAPGothic");
  QFont::insertSubstitution(kGothic, "IPAGothic");
  QFont::insertSubstitution("Times New Roman", "Liberation Serif");
  QFont::insertSubstitution("Arial Black", "DejaVu Sans");
  QFont::insertSubstitution("Georgia", "DejaVu Serif");
}

// Connects the run's display operations to the views, the two counters and the log.
class TForm1::WindowDisplay final : public Display {
 public:
  explicit WindowDisplay(TForm1& form) : form_(form) {
    separator_ = QLocale().decimalPoint().toStdString();
  }

  // Refers to the member string, so it stays valid as long as the display does.
  const std::string& separator() const { return separator_; }

  void ShowRound(int32_t round) override { form_.Edit1->ShowNumber(round); }
  void ShowIteration(int32_t position) override { form_.Edit2->ShowNumber(position); }
  bool FollowsVisits() const override { return true; }

  void StrategyMap() override {
    {
      // The inner block ends the painter, so the picture is complete before it is presented. The
      // other drawing operations below follow the same pattern.
      QPainter painter(&form_.MapBox->Picture());
      form_.mapView_.StrategyMap(painter);
    }
    form_.MapBox->PresentAll();
  }
  void DrawMap() override {
    {
      QPainter painter(&form_.MapBox->Picture());
      form_.mapView_.DrawMap(painter);
    }
    form_.MapBox->PresentAll();
  }
  // Presents just the cell's rectangle, as this is called for single cells and a full present
  // would send the whole map each time.
  void DrawCell(int x, int y) override {
    {
      QPainter painter(&form_.MapBox->Picture());
      form_.mapView_.DrawCell(painter, x, y);
    }
    form_.MapBox->Present(CellRect(x, y));
  }
  void ProcessFrame() override {
    {
      QPainter painter(&form_.ProcessBox->Picture());
      form_.chart_.ProcessFrame(painter);
    }
    form_.ProcessBox->PresentAll();
  }
  // Presents only the column that belongs to iRound; the rest of the chart is already on the
  // screen.
  void DrawProcess(int32_t iRound) override {
    {
      QPainter painter(&form_.ProcessBox->Picture());
      form_.chart_.DrawProcess(painter, iRound);
    }
    form_.ProcessBox->Present(ProcessChart::ColumnRect(iRound));
  }
  // appendPlainText starts a new paragraph at each call, so the line needs no newline of its own.
  void AppendLog(std::string_view line) override {
    form_.Memo1->appendPlainText(
        QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
  }

 private:
  TForm1& form_;
  std::string separator_;
};

TForm1::TForm1(uint64_t masterSeed, std::ostream& report)
    : model_([this, masterSeed] {
        auto seeds = std::make_unique<SessionSeeds>(masterSeed);
        // The model takes ownership of the seeds; this plain pointer lets the window go on asking
        // them for the next master seed. seeds_ is declared ahead of model_, so it already exists
        // when this lambda writes to it.
        seeds_ = seeds.get();
        return seeds;
      }()),
      mapView_(model_),
      chart_(model_),
      report_(report),
      runEnd_(this) {
  setWindowTitle("Trelvane 2022");
  setFont(Font(kPGothic, 16, true));
  resize(ClientWidth, ClientHeight);
  CreateControls();
  // Needs the final texts, fonts and geometry of the controls, so it follows CreateControls.
  FitCaptions(this);
  display_ = std::make_unique<WindowDisplay>(*this);
  // Sees the window system's expose requests to the native window, and the input given during
  // a run, which is dropped when it ends.
  qApp->installEventFilter(this);
  FormCreate();
}

// Defined here, where WindowDisplay is a complete type, as the unique_ptr holding it requires.
TForm1::~TForm1() = default;

Display& TForm1::display() {
  return *display_;
}

// Siblings created later lie on top. The panel must therefore come before the option groups and
// buttons that are children of the window but placed over the panel's area.
void TForm1::CreateControls() {
  CreateTitles();
  CreateMapAndCounters();
  CreateLogAndPanel();
  CreateOptionGroups();
  CreateButtons();
}

// The boxes of the two left titles overlap: the first covers rows 4 to 37 and the second starts at
// row 29. Labels fill no background of their own by default, so neither blanks the other.
void TForm1::CreateTitles() {
  StaticText1 = Text(this, "2 Groups Model of Trelvane ", {30, 4, 384, 34},
                     Font("Arial Black", 21, true), kNavy);
  StaticText3 = Text(this, "Public Model: Minority 30%", {30, 29, 285, 31},
                     Font("Arial Black", 19, true), kNavy);
  StaticText2 = Text(this, "Demo Ver.1  2022.04.22", {459, 17, 213, 27},
                     Font("Arial Black", 16, true), Qt::black);
}

void TForm1::CreateMapAndCounters() {
  MapBox = new PaintBox(this, Qt::black);
  MapBox->setGeometry(30, 60, MapWidth, MapHeight);
  MapBox->setFont(Font("Arial Black", 11));

  Label2 = Text(this, "Round", {458, 52, 48, 16}, Font("Georgia", 13, true), Qt::black,
                Qt::AlignHCenter | Qt::AlignTop);
  Edit1 = new CounterEdit(this);
  Edit1->setGeometry(542, 46, 40, 21);
  Edit1->setFont(Font(kPGothic, 13));
  Label3 = Text(this, "Iteration", {458, 82, 66, 16}, Font("Georgia", 13, true), Qt::black,
                Qt::AlignHCenter | Qt::AlignTop);
  Edit2 = new CounterEdit(this);
  Edit2->setGeometry(542, 78, 40, 21);
  Edit2->setFont(Font(kPGothic, 13));

  ProcessBox = new PaintBox(this, palette().color(QPalette::Window));
  ProcessBox->setGeometry(438, 108, ChartWidth, ChartHeight);
  ProcessBox->setFont(Font(kPGothic, 11));
}

void TForm1::CreateLogAndPanel() {
  Memo1 = new QPlainTextEdit(this);
  Memo1->setGeometry(24, 472, 160, 152);
  Memo1->setFont(Font(kPGothic, 13));
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setTabChangesFocus(true);  // Tab goes on to the next control, as the platform's memo

  Panel1 = new QFrame(this);
  Panel1->setGeometry(184, 468, 505, 182);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setLineWidth(2);
  Panel1->setFont(Font(kPGothic, 16, true));
}

// The index is the position in OptionGroups(), one less than the number in the member's name.
// RadioGroup2 is a child of Panel1, so its position is relative to the panel: 184 + 8 and 468 + 76
// put it at 192, 544 in the window, just below RadioGroup1, which ends at row 540.
void TForm1::CreateOptionGroups() {
  RadioGroup2 = OptionGroupBox(Panel1, 1, {8, 76, 121, 76}, 1, kSkyBlue, kGothic);
  RadioGroup1 = OptionGroupBox(this, 0, {192, 480, 121, 60}, 2, kCream, kGothic);
  RadioGroup3 = OptionGroupBox(this, 2, {321, 480, 112, 56}, 2, kCream, kPGothic);
  RadioGroup4 = OptionGroupBox(this, 3, {321, 544, 112, 80}, 1, kCream, kPGothic);
  RadioGroup5 = OptionGroupBox(this, 4, {441, 480, 128, 56}, 2, kCream, kPGothic);
  RadioGroup6 = OptionGroupBox(this, 5, {441, 540, 127, 80}, 2, kCream, kPGothic);
  RadioGroup7 = OptionGroupBox(this, 6, {584, 480, 88, 64}, 2, kMedGray, kPGothic);
}

void TForm1::CreateButtons() {
  BitBtn1 = new QPushButton(CheckMarkGlyph(), "Start", this);
  BitBtn1->setGeometry(584, 552, 72, 24);
  BitBtn2 = new QPushButton(OpenDoorGlyph(), "End", this);
  BitBtn2->setGeometry(584, 596, 72, 24);
  for (QPushButton* button : {BitBtn1, BitBtn2}) {
    button->setFont(Font(kGothic, 13, true));
    button->setIconSize(QSize(18, 18));
    button->setAutoDefault(true);  // Enter clicks the button that has the focus
  }
  // The window is not a QDialog, so this does not route Enter to the button; keyPressEvent does
  // that.
  BitBtn2->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
}

std::vector<QWidget*> TForm1::TabOrder() const {
  // Panel1 holds RadioGroup2; the static texts between the groups take no focus.
  return {BitBtn1,     BitBtn2,     RadioGroup2, Edit1,       Edit2,       Memo1,
          RadioGroup1, RadioGroup3, RadioGroup4, RadioGroup5, RadioGroup6, RadioGroup7};
}

// Replaces Qt's own focus chain with TabOrder(). A stop also matches when the focus is on a widget
// inside it, such as an item of an option group.
bool TForm1::focusNextPrevChild(bool next) {
  const std::vector<QWidget*> order = TabOrder();
  const QWidget* focus = QApplication::focusWidget();
  const auto at = std::find_if(order.begin(), order.end(), [focus](const QWidget* stop) {
    return focus != nullptr && (stop == focus || stop->isAncestorOf(focus));
  });
  const auto count = static_cast<std::ptrdiff_t>(order.size());
  // With no match, the start lies just outside the list. For 12 stops, Tab gives (-1 + 1 + 12) %
  // 12 = 0, the first, and Backtab gives (12 - 1 + 12) % 12 = 11, the last. Adding count keeps the
  // dividend from going negative when stepping back from 0.
  std::ptrdiff_t index = at == order.end() ? (next ? -1 : count) : at - order.begin();
  index = (index + (next ? 1 : -1) + count) % count;
  QWidget* target = order[static_cast<std::size_t>(index)];
  if (auto* group = dynamic_cast<RadioGroup*>(target)) target = group->SelectedItem();
  target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

// The fields hold item indices; ParametersFor turns them into what the model is configured with.
// Each pairing of group and field has to agree with the OptionGroups() entry the group was built
// from.
Options TForm1::Selections() const {
  Options options;
  options.Rounds = RadioGroup1->ItemIndex();
  options.MinorityArea = RadioGroup2->ItemIndex();
  options.DimSize = RadioGroup3->ItemIndex();
  options.DistStress = RadioGroup4->ItemIndex();
  options.DistancePar = RadioGroup5->ItemIndex();
  options.Impact = RadioGroup6->ItemIndex();
  options.Threshold = RadioGroup7->ItemIndex();
  return options;
}

// Draws the first configuration from the constructor, before the window is shown.
void TForm1::FormCreate() {
  PaintB1();
}

// The views were built on model_, so both model calls come before the drawing. The block around
// the painter matters too: StrategyMap opens its own painter on the same picture, and Qt allows
// one active painter per paint device.
void TForm1::PaintB1() {
  model_.Configure(ParametersFor(Selections()));
  MapBox->resize(MapWidth, MapHeight);
  {
    QPainter painter(&MapBox->Picture());
    painter.fillRect(MapBox->Picture().rect(), Qt::black);
  }
  model_.DefaultValues();
  display_->StrategyMap();
  display_->DrawMap();
  display_->ProcessFrame();
}

// Runs to completion inside the click handler. The selections are read once, so the reported
// command and the configured model describe the same run.
void TForm1::BitBtn1Click() {
  if (running_) return;
  running_ = true;
  const Options selections = Selections();
  model_.Configure(ParametersFor(selections));
  // The run's first reseed is the session's next one: a headless run from that point of the
  // stream plays the same run.
  report_ << HeadlessRunCommand(selections, seeds_->NextMaster()) << std::endl;
  Run run(model_, *display_,
          RunSettings{.engine = Engine::Fast, .decimalSeparator = display_->separator()});
  run.Execute();
  // The counters may still be showing numbers that are not their text; this makes the last ones
  // ordinary, editable text.
  Edit1->Settle();
  Edit2->Settle();
  // Cleared before the queue is processed, so an expose request handled there can build a
  // configuration again.
  running_ = false;
  DropInputGivenDuringRun();
}

void TForm1::BitBtn2Click() {
  close();
}

// With a mark set, nothing is discarded here: eventFilter judges each input event as it arrives.
// Without one, the queue is emptied at once while droppingInput_ makes the filter swallow the
// input in it.
void TForm1::DropInputGivenDuringRun() {
  // The run held the thread; the clicks and keys given meanwhile wait in the queue, and the
  // window system's mark tells them from those given after the run, which are served.
  if (runEnd_.Mark()) return;
  // No mark where the window system has none: drop what waits now.
  droppingInput_ = true;
  QCoreApplication::processEvents();
  droppingInput_ = false;
}

void TForm1::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Start takes the focus when the window is first activated, and only then: a window restored
  // or uncovered later keeps the focus where it was.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !activated_) {
    activated_ = true;
    BitBtn1->setFocus(Qt::ActiveWindowFocusReason);
  }
}

// Installed on the application, so it sees events for every object, not just this window. Expose
// events are passed on after PaintB1, so Qt still handles them; returning true for input stops it
// before it reaches a control.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Expose:
      // The window system asks for part of the window again; Qt would answer from its own copy
      // without a paint event, but a request for the map area builds a new configuration.
      if (watched == windowHandle() && !running_) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        const QRegion exposed = static_cast<QExposeEvent*>(event)->region();
#pragma GCC diagnostic pop
        // The exposed region is in window coordinates, so the map's rectangle is mapped into them
        // before the two are compared.
        const QRect map(MapBox->mapTo(this, QPoint(0, 0)), MapBox->size());
        if (windowHandle()->isExposed() && exposed.intersects(map)) PaintB1();
      }
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::Shortcut:
      // Ask GivenBefore about input events only: until the mark returns it answers true for any
      // event. It also changes state, as the first input found to be later than the mark ends the
      // filtering.
      if (droppingInput_ || runEnd_.GivenBefore(event)) return true;
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

// Reached when the focused control leaves the key unhandled and Qt passes it up to its parent.
void TForm1::keyPressEvent(QKeyEvent* event) {
  // Enter on a control that is neither a button nor the log clicks End, the default button.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    BitBtn2->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace trelvane
