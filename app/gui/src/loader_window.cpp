#include "vadra/gui/loader_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMetaObject>
#include <QMimeData>
#include <QShowEvent>
#include <QThread>
#include <QTextOption>

#include "vadra/app/load_texts.h"
#include "vadra/gui/icons.h"
#include "vadra/gui/remembered_choice.h"
#include "vadra/gui/fatal_window.h"
#include "vadra/gui/port_window.h"
#include "vadra/gui/form_look.h"

namespace vadra {

LoaderWindow* theLoaderWindow = nullptr;

namespace {

// Client area 573 by 340 as drawn. Below it the ROM file row (the file, its
// chooser, its check), then the report rows: the byte counts or the hint,
// the flash state (one line) and the cause of a failure (up to two).
constexpr int kClientWidth = 573;
constexpr int kDrawnHeight = 340;
constexpr int kFileRows = 54;
constexpr int kReportRows = 82;
constexpr int kClientHeight = kDrawnHeight + kFileRows + kReportRows;

// The formats the loader reads; which one a file holds is told by its content.
const QStringList kRomFileFilters = {QStringLiteral("ROM files (%1)").arg(QLatin1String(kRomFilePatterns)),
                                     QStringLiteral("All files (*)")};

// The one local file a drag carries, else empty.
QString DraggedFile(const QMimeData* mime) {
  if (!mime || !mime->hasUrls() || mime->urls().size() != 1) return {};
  const QUrl url = mime->urls().front();
  return url.isLocalFile() ? url.toLocalFile() : QString();
}

QLabel* MakeReportLabel(QWidget* parent, const char* name, int top, int height, int left = 16,
                        int width = 541) {
  auto* label = new QLabel(parent);
  PlaceControl(label, name, left, top, width, height);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  // A path or an address may be worth copying into a report.
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, int left, int top,
                  int width, int height) {
  auto* label = new QLabel(QString::fromLatin1(caption), parent);
  PlaceCaption(label, name, left, top, width, height);
  return label;
}

LampShape* MakeLamp(QWidget* parent, const char* name, int left, int top) {
  auto* lamp = new LampShape(parent);
  PlaceControl(lamp, name, left, top, 17, 17);
  return lamp;
}

}  // namespace

LoaderWindow::LoaderWindow(LoadStages stages, LoadChoice choice, QWidget* parent)
    : QWidget(parent, DialogFrameFlags()), ui_(this) {
  setObjectName("LoaderWindow");
  setWindowTitle(QStringLiteral("Vadra_Load v1.42"));
  setWindowIcon(LoaderWindowIcon());
  QFont font = FormFont(13);
  setFont(font);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  setFixedSize(kClientWidth, kClientHeight);

  Panel1 = new BevelPanel(this, BevelPanel::Bevel::Raised, BevelPanel::Bevel::Lowered);
  PlaceControl(Panel1, "Panel1", 0, 0, kClientWidth, 337);

  GroupBox1 = new QGroupBox(QStringLiteral("Status "), Panel1);
  PlaceControl(GroupBox1, "GroupBox1", 16, 24, 545, 137);
  {
    // clMenu, the group's own colour rather than the window's.
    QPalette gp = GroupBox1->palette();
    gp.setColor(QPalette::Window, QApplication::palette("QMenu").color(QPalette::Window));
    GroupBox1->setPalette(gp);
    GroupBox1->setAutoFillBackground(true);
  }

  Panel2 = new BevelPanel(GroupBox1, BevelPanel::Bevel::Lowered, BevelPanel::Bevel::None);
  PlaceControl(Panel2, "Panel2", 8, 16, 529, 113);

  Memo1 = new QTextEdit(Panel2);
  PlaceControl(Memo1, "Memo1", 8, 16, 513, 33);
  Memo1->setReadOnly(true);
  Memo1->setAcceptRichText(false);
  Memo1->setFocusPolicy(Qt::NoFocus);
  Memo1->document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter));
  Memo1->setPlainText(QString());

  ProgressBar1 = new QProgressBar(Panel2);
  PlaceControl(ProgressBar1, "ProgressBar1", 8, 72, 513, 33);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);

  Button1 = new QPushButton(QStringLiteral("Start"), Panel1);
  PlaceControl(Button1, "Button1", 16, 280, 89, 33);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

  Button4 = new QPushButton(QStringLiteral("Exit"), Panel1);
  PlaceControl(Button4, "Button4", 480, 280, 81, 33);
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });

  Panel3 = new BevelPanel(Panel1, BevelPanel::Bevel::Lowered, BevelPanel::Bevel::None);
  PlaceControl(Panel3, "Panel3", 16, 168, 545, 89);

  Shape1 = MakeLamp(Panel3, "Shape1", 16, 16);
  Label1 = MakeLabel(Panel3, "Label1", "Connection Established", 40, 16, 141, 16);
  Label1->setToolTip(
      QStringLiteral("Indicating whether or not the connection to target is established"));
  Shape2 = MakeLamp(Panel3, "Shape2", 16, 48);
  Label2 = MakeLabel(Panel3, "Label2", "DAEMON Running", 40, 48, 111, 16);
  Shape3 = MakeLamp(Panel3, "Shape3", 200, 16);
  Label3 = MakeLabel(Panel3, "Label3", "ROM File Selected", 224, 16, 113, 16);
  Shape4 = MakeLamp(Panel3, "Shape4", 200, 48);
  Label4 = MakeLabel(Panel3, "Label4", "Flash Memory Erased", 224, 48, 132, 16);
  Shape5 = MakeLamp(Panel3, "Shape5", 368, 16);
  Label5 = MakeLabel(Panel3, "Label5", "Up Load in Progress", 392, 16, 123, 16);
  Shape6 = MakeLamp(Panel3, "Shape6", 368, 48);
  Label6 = MakeLabel(Panel3, "Label6", "Up Load Completed", 392, 48, 121, 16);

  Label7 = MakeLabel(Panel1, "Label7", "COM 1", 272, 8, 40, 16);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(1000);
  Timer1->setSingleShot(true);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

  Button6 = new QPushButton(QStringLiteral("Restart Receiver"), Panel1);
  PlaceControl(Button6, "Button6", 384, 280, 89, 33);
  {
    QFont small = font;
    small.setPixelSize(12);
    Button6->setFont(small);
  }
  Button6->setEnabled(false);
  Button6->hide();
  connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });

  Panel5 = new BevelPanel(this, BevelPanel::Bevel::Raised, BevelPanel::Bevel::Lowered);
  PlaceControl(Panel5, "Panel5", 0, kDrawnHeight, kClientWidth, kFileRows - 1);
  Label10 = MakeLabel(Panel5, "Label10", "ROM file", 16, 9, 57, 16);
  Edit1 = new QLineEdit(Panel5);
  PlaceControl(Edit1, "Edit1", 80, 6, 385, 22);
  Edit1->setReadOnly(true);
  Label10->setBuddy(Edit1);
  Button7 = new QPushButton(QStringLiteral("Choose..."), Panel5);
  PlaceControl(Button7, "Button7", 472, 5, 85, 24);
  Button7->setToolTip(QStringLiteral("Choose the ROM file; a file dropped on the window is taken too"));
  connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
  Label11 = MakeReportLabel(Panel5, "Label11", 32, 16, 80, 477);

  Panel4 = new BevelPanel(this, BevelPanel::Bevel::Raised, BevelPanel::Bevel::Lowered);
  PlaceControl(Panel4, "Panel4", 0, kDrawnHeight + kFileRows, kClientWidth, kReportRows - 3);
  Label12 = MakeReportLabel(Panel4, "Label12", 6, 16);
  Label8 = MakeReportLabel(Panel4, "Label8", 24, 16);
  Label9 = MakeReportLabel(Panel4, "Label9", 42, 32);

  setTabOrder(Button1, Button4);
  setTabOrder(Button4, Button6);
  setTabOrder(Button6, Button7);
  setAcceptDrops(true);

  probe_ = new RomFileProbe(stages.checkRomFile, this);
  connect(probe_, &RomFileProbe::checked, this,
          [this](const QString& path, int kind, bool ok, const QString& line) {
            if (path == RomName() && kind == controller_->Choice().kind) RomFileChecked(ok, line);
          });

  theLoaderWindow = this;
  // Built last: its constructor paints the lamps through this window.
  controller_ = std::make_unique<LoadController>(*this, std::move(choice), std::move(stages));
  state_.UseController(*controller_);
  Edit1->setText(RomFileShown());
  Edit1->setToolTip(Edit1->text());
}

LoaderWindow::~LoaderWindow() {
  // Workers still inside a window change are let go first; then the
  // controller's own shutdown waits for them and frees the port.
  ui_.Close();
  if (controller_) controller_->Exit();
  controller_.reset();
  // A check still reading a file is waited for before the window goes.
  delete probe_;
  if (theLoaderWindow == this) theLoaderWindow = nullptr;
}

LampShape* LoaderWindow::Shape(int n) const {
  switch (n) {
    case 1: return Shape1;
    case 2: return Shape2;
    case 3: return Shape3;
    case 4: return Shape4;
    case 5: return Shape5;
    case 6: return Shape6;
    default: return nullptr;
  }
}

void LoaderWindow::Button1Click() { PressStart(false); }
void LoaderWindow::AutomaticStart() { PressStart(true); }

void LoaderWindow::PressStart(bool automatic) {
  const LoaderWindowState::Press press = state_.PressStart(automatic);
  if (press == LoaderWindowState::Press::Refused) return;
  if (press == LoaderWindowState::Press::BeganLoad) {
    ShowReport(QString(), QString());
    Label12->clear();
    Label12->setToolTip(QString());
  }
  UpdateButtons();
}
void LoaderWindow::Button4Click() { controller_->Exit(); }
void LoaderWindow::FormClose() { controller_->Exit(); }
void LoaderWindow::Timer1Timer() { controller_->Tick(); }
void LoaderWindow::Button6Click() {
  controller_->RestartReceiver();
  UpdateButtons();
}

void LoaderWindow::Button7Click() {
  if (!Idle()) return;
  // Not the platform's own dialog: its loop of its own could not be driven
  // past, and the window keeps answering while it is open.
  auto* dialog = new QFileDialog(this, QStringLiteral("ROM file"), QFileInfo(RomFileShown()).absolutePath());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName("RomFileDialog");
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilters(kRomFileFilters);
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) { ChooseRomFile(file); });
  dialog->open();
}

QString LoaderWindow::RomName() const { return QFile::decodeName(state_.RomName().c_str()); }

QString LoaderWindow::RomFileShown() const { return QFileInfo(RomName()).absoluteFilePath(); }

bool LoaderWindow::ChooseRomFile(const QString& path) {
  if (!Idle()) return false;
  if (!state_.TakeRomFile(QFile::encodeName(path).toStdString())) {
    Label11->setText(QString::fromStdString(texts::PathTooLong(path.toStdString())));
    Label11->setToolTip(Label11->text());
    return false;
  }
  Edit1->setText(RomFileShown());
  Edit1->setToolTip(Edit1->text());
  Edit1->setCursorPosition(Edit1->text().size());  // the file's own name is the part worth seeing
  if (settings_) RememberedChoice::SaveRomFile(*settings_, RomFileShown());
  // A hidden window is checked when the port window's OK shows it, for the
  // kind chosen there.
  if (isVisible()) CheckRomFile();
  return true;
}

void LoaderWindow::ChoiceChanged() { CheckRomFile(); }

void LoaderWindow::CheckRomFile() {
  if (!state_.BeginCheck()) return;
  Label11->setText(QString::fromLatin1(texts::kChecking));
  Label11->setToolTip(QString());
  const LoadChoice choice = controller_->Choice();
  probe_->Check(RomName(), choice.kind, choice.flashRange);
  ShowHint();
}

void LoaderWindow::RomFileChecked(bool ok, const QString& line) {
  Label11->setText(line);
  Label11->setToolTip(line);
  // The lamp tells whether the file passed.
  state_.Checked(ok);
  ShowHint();
}

void LoaderWindow::ShowHint() {
  const std::optional<std::string> hint = state_.Hint(probe_->Pending());
  if (!hint) return;
  const QString text = QString::fromStdString(*hint);
  Label12->setText(text);
  Label12->setToolTip(text);
}

bool LoaderWindow::Idle() const { return state_.Idle(); }

void LoaderWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (Idle() && !DraggedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void LoaderWindow::dropEvent(QDropEvent* event) {
  const QString file = DraggedFile(event->mimeData());
  if (!file.isEmpty() && ChooseRomFile(file)) event->acceptProposedAction();
}

void LoaderWindow::ShowPortName(const QString& name) {
  Label7->setText(name);
  const int wanted = Label7->sizeHint().width();
  Label7->resize(std::max(40, wanted), Label7->height());
}

void LoaderWindow::SetStatus(const std::string& text) {
  ui_.Run([this, t = QString::fromStdString(text)] {
    Memo1->setPlainText(t);
    Memo1->viewport()->repaint();
  });
}

void LoaderWindow::SetLamp(Lamp lamp, bool on) {
  ui_.Run([this, lamp, on] {
    if (LampShape* shape = Shape(static_cast<int>(lamp))) {
      shape->setBrushColor(on ? clGreen : clWhite);
      shape->repaint();
    }
  });
}

void LoaderWindow::SetProgressRange(int32_t min, int32_t max) {
  ui_.Run([this, min, max] {
    // An empty range (a ROM file without lines) would turn the bar into a busy
    // indicator; it is shown as an empty bar instead.
    ProgressBar1->setRange(min, max > min ? max : min + 1);
    ProgressBar1->repaint();
  });
}

void LoaderWindow::SetProgressPosition(int32_t position) {
  ui_.Run([this, position] {
    ProgressBar1->setValue(position);
    ProgressBar1->repaint();
  });
}

void LoaderWindow::SetProgressVisible(bool visible) {
  ui_.Run([this, visible] {
    ProgressBar1->setVisible(visible);
    ProgressBar1->setEnabled(true);
    Panel2->repaint();
  });
}

void LoaderWindow::SetTransferProgress(const TransferProgress& progress) {
  ui_.Run([this, progress] {
    Label12->setText(QString::fromStdString(state_.Transfer(progress)));
    Label12->setToolTip(Label12->text());
    Label12->repaint();
  });
}

void LoaderWindow::UpdateButtons() {
  const LoaderButtons buttons = state_.Buttons();
  Button1->setEnabled(buttons.start);
  Button6->setEnabled(buttons.restart);
  Button7->setEnabled(buttons.chooseRomFile);
  Button1->repaint();
  Button6->repaint();
  Button7->repaint();
}

void LoaderWindow::SetStartEnabled(bool enabled) {
  ui_.Run([this, enabled] {
    state_.SetStartEnabled(enabled);
    UpdateButtons();
  });
}

void LoaderWindow::SetRestartEnabled(bool enabled) {
  // Restart Receiver is hidden until a load has completed, then stays shown.
  ui_.Run([this, enabled] {
    state_.SetRestartEnabled(enabled);
    if (enabled) Button6->show();
    UpdateButtons();
  });
}

void LoaderWindow::BusyChanged() {
  // Busy() is read here rather than passed: a worker's release of the link
  // may be applied after the interface thread has started the next stage.
  ui_.Run([this] { UpdateButtons(); });
}

void LoaderWindow::LoadEnded(const LoadReport& report) {
  ui_.Run([this, report] {
    const LoadEndRows rows = state_.Ended(report);
    const QString cause = QString::fromStdString(rows.cause);
    ShowReport(QString::fromStdString(rows.flash), cause);
    if (rows.romFile) {
      // The Start's own check refused the file: its row says so too.
      Label11->setText(cause);
      Label11->setToolTip(cause);
    }
    if (!rows.counts) return;
    const QString text = QString::fromStdString(*rows.counts);
    Label12->setText(text);
    Label12->setToolTip(text);
  });
}

void LoaderWindow::ShowReport(const QString& flash, const QString& cause) {
  // The tool tips carry the whole text where the rows do not hold it.
  Label8->setText(flash);
  Label8->setToolTip(flash);
  Label9->setText(cause);
  Label9->setToolTip(cause);
  Panel4->repaint();
}

void LoaderWindow::SetTickTimerEnabled(bool enabled) {
  ui_.Run([this, enabled] {
    if (enabled) {
      Timer1->start();
    } else {
      Timer1->stop();
    }
  });
}

void LoaderWindow::ShowFatalError() {
  ui_.Run([this] {
    // Only Continue is left: a Start behind the window would load again.
    state_.SetFatal();
    UpdateButtons();
    if (theFatalWindow) {
      theFatalWindow->show();
      theFatalWindow->raise();
      theFatalWindow->activateWindow();
    }
  });
}

void LoaderWindow::CloseProgram() {
  // From a worker this only queues the close: the worker must not wait for
  // the interface thread that is about to stop serving it.
  auto close = [this] {
    if (ui_.Closed()) return;  // Exit, the close box and the window's end all come here
    ui_.Close();
    if (thePortWindow) thePortWindow->close();
  };
  if (QThread::currentThread() == thread()) {
    close();
  } else if (!ui_.Closed()) {
    QMetaObject::invokeMethod(this, close, Qt::QueuedConnection);
  }
}

void LoaderWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  FormClose();
}

void LoaderWindow::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) CentreOnScreen(this);
  QWidget::showEvent(event);
}

}  // namespace vadra
