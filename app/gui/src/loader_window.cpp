/*
 * Shows the operator the state of a load and passes the presses on, while state_ decides what a
 * press, a check or a result means for the window and controller_ runs the load. The controller
 * reports back through methods such as SetLamp and LoadEnded, which may be called from a worker
 * thread and so change widgets and state_ inside ui_.Run. A ROM file chosen or dropped goes to
 * state_, then to probe_, whose signal brings the verdict back to the check row, the lamp and the
 * hint. Teardown must close ui_ first, then end the controller, then the probe.
 */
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
// 340 + 54 + 82 gives a height of 476. The ROM file panel starts at 340 and is 53 high, which
// leaves one free pixel before the report panel at 394; a changed row height moves what lies below
// it.
constexpr int kClientHeight = kDrawnHeight + kFileRows + kReportRows;

// The formats the loader reads; which one a file holds is told by its content.
const QStringList kRomFileFilters = {QStringLiteral("ROM files (%1)").arg(QLatin1String(kRomFilePatterns)),
                                     QStringLiteral("All files (*)")};

// The one local file a drag carries, else empty.
QString DraggedFile(const QMimeData* mime) {
  // Two files at once, or a link that is not a local file, give an empty string, which both the
  // drag and the drop handler take as nothing to accept.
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
  // Shows paths and messages just as they are written; with the automatic format, text that looks
  // like markup would be rendered instead.
  label->setTextFormat(Qt::PlainText);
  // A path or an address may be worth copying into a report.
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, int left, int top,
                  int width, int height) {
  // The width is a minimum: PlaceCaption widens the label when the installed font needs more room,
  // so the positions in the constructor must leave space to the right of a caption.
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

  mainPanel = new BevelPanel(this, BevelPanel::Bevel::Raised, BevelPanel::Bevel::Lowered);
  PlaceControl(mainPanel, "mainPanel", 0, 0, kClientWidth, 337);

  statusGroup = new QGroupBox(QStringLiteral("Status "), mainPanel);
  PlaceControl(statusGroup, "statusGroup", 16, 24, 545, 137);
  {
    // The menu colour, the group's own rather than the window's.
    QPalette gp = statusGroup->palette();
    gp.setColor(QPalette::Window, QApplication::palette("QMenu").color(QPalette::Window));
    statusGroup->setPalette(gp);
    statusGroup->setAutoFillBackground(true);
  }

  statusPanel = new BevelPanel(statusGroup, BevelPanel::Bevel::Lowered, BevelPanel::Bevel::None);
  PlaceControl(statusPanel, "statusPanel", 8, 16, 529, 113);

  statusText = new QTextEdit(statusPanel);
  PlaceControl(statusText, "statusText", 8, 16, 513, 33);
  statusText->setReadOnly(true);
  statusText->setAcceptRichText(false);
  statusText->setFocusPolicy(Qt::NoFocus);
  statusText->document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter));
  statusText->setPlainText(QString());

  progressBar = new QProgressBar(statusPanel);
  PlaceControl(progressBar, "progressBar", 8, 72, 513, 33);
  progressBar->setRange(0, 100);
  progressBar->setValue(0);
  progressBar->setTextVisible(false);

  startButton = new QPushButton(QStringLiteral("Start"), mainPanel);
  PlaceControl(startButton, "startButton", 16, 280, 89, 33);
  connect(startButton, &QPushButton::clicked, this, [this] { OnStartClicked(); });

  exitButton = new QPushButton(QStringLiteral("Exit"), mainPanel);
  PlaceControl(exitButton, "exitButton", 480, 280, 81, 33);
  connect(exitButton, &QPushButton::clicked, this, [this] { OnExitClicked(); });

  lampPanel = new BevelPanel(mainPanel, BevelPanel::Bevel::Lowered, BevelPanel::Bevel::None);
  PlaceControl(lampPanel, "lampPanel", 16, 168, 545, 89);

  connectedLamp = MakeLamp(lampPanel, "connectedLamp", 16, 16);
  connectedLabel = MakeLabel(lampPanel, "connectedLabel", "Connection Established", 40, 16, 141, 16);
  connectedLabel->setToolTip(
      QStringLiteral("Indicating whether or not the connection to target is established"));
  monitorRunningLamp = MakeLamp(lampPanel, "monitorRunningLamp", 16, 48);
  monitorRunningLabel = MakeLabel(lampPanel, "monitorRunningLabel", "DAEMON Running", 40, 48, 111, 16);
  romFileSelectedLamp = MakeLamp(lampPanel, "romFileSelectedLamp", 200, 16);
  romFileSelectedLabel = MakeLabel(lampPanel, "romFileSelectedLabel", "ROM File Selected", 224, 16, 113, 16);
  flashErasedLamp = MakeLamp(lampPanel, "flashErasedLamp", 200, 48);
  flashErasedLabel = MakeLabel(lampPanel, "flashErasedLabel", "Flash Memory Erased", 224, 48, 132, 16);
  uploadingLamp = MakeLamp(lampPanel, "uploadingLamp", 368, 16);
  uploadingLabel = MakeLabel(lampPanel, "uploadingLabel", "Up Load in Progress", 392, 16, 123, 16);
  uploadedLamp = MakeLamp(lampPanel, "uploadedLamp", 368, 48);
  uploadedLabel = MakeLabel(lampPanel, "uploadedLabel", "Up Load Completed", 392, 48, 121, 16);

  portNameLabel = MakeLabel(mainPanel, "portNameLabel", "COM 1", 272, 8, 40, 16);

  tickTimer = new QTimer(this);
  tickTimer->setObjectName("tickTimer");
  tickTimer->setInterval(1000);
  // Fires once per start. After a tick the next one comes only when SetTickTimerEnabled(true) is
  // called again, and a call while the timer still runs begins the 1000 milliseconds anew.
  tickTimer->setSingleShot(true);
  connect(tickTimer, &QTimer::timeout, this, [this] { OnTick(); });

  restartButton = new QPushButton(QStringLiteral("Restart Receiver"), mainPanel);
  PlaceControl(restartButton, "restartButton", 384, 280, 89, 33);
  {
    QFont small = font;
    small.setPixelSize(12);
    restartButton->setFont(small);
  }
  restartButton->setEnabled(false);
  restartButton->hide();
  connect(restartButton, &QPushButton::clicked, this, [this] { OnRestartClicked(); });

  changePortButton = new QPushButton(QStringLiteral("Change port..."), mainPanel);
  PlaceControl(changePortButton, "changePortButton", 112, 280, 105, 33);
  changePortButton->setToolTip(QStringLiteral("Back to the port window for another port or target kind"));
  connect(changePortButton, &QPushButton::clicked, this, [this] { OnChangePortClicked(); });

  romFilePanel = new BevelPanel(this, BevelPanel::Bevel::Raised, BevelPanel::Bevel::Lowered);
  PlaceControl(romFilePanel, "romFilePanel", 0, kDrawnHeight, kClientWidth, kFileRows - 1);
  romFileLabel = MakeLabel(romFilePanel, "romFileLabel", "ROM file", 16, 9, 57, 16);
  romFileField = new QLineEdit(romFilePanel);
  PlaceControl(romFileField, "romFileField", 80, 6, 385, 22);
  romFileField->setReadOnly(true);
  romFileLabel->setBuddy(romFileField);
  chooseRomFileButton = new QPushButton(QStringLiteral("Choose..."), romFilePanel);
  PlaceControl(chooseRomFileButton, "chooseRomFileButton", 472, 5, 85, 24);
  chooseRomFileButton->setToolTip(QStringLiteral("Choose the ROM file; a file dropped on the window is taken too"));
  connect(chooseRomFileButton, &QPushButton::clicked, this, [this] { OnChooseRomFileClicked(); });
  romFileCheckLabel = MakeReportLabel(romFilePanel, "romFileCheckLabel", 32, 16, 80, 477);

  reportPanel = new BevelPanel(this, BevelPanel::Bevel::Raised, BevelPanel::Bevel::Lowered);
  PlaceControl(reportPanel, "reportPanel", 0, kDrawnHeight + kFileRows, kClientWidth, kReportRows - 3);
  summaryLabel = MakeReportLabel(reportPanel, "summaryLabel", 6, 16);
  flashStateLabel = MakeReportLabel(reportPanel, "flashStateLabel", 24, 16);
  failureCauseLabel = MakeReportLabel(reportPanel, "failureCauseLabel", 42, 32);

  setTabOrder(startButton, changePortButton);
  setTabOrder(changePortButton, exitButton);
  setTabOrder(exitButton, restartButton);
  setTabOrder(restartButton, chooseRomFileButton);
  setAcceptDrops(true);

  // The probe takes its check function out of stages here, before stages is moved into the
  // controller further down. In the other order it would be given a moved-from object.
  probe_ = new RomFileProbe(stages.checkRomFile, this);
  connect(probe_, &RomFileProbe::checked, this,
          [this](const QString& path, int kind, bool ok, const QString& line) {
            // An answer for a file or kind that has been replaced meanwhile is dropped, so a slow
            // check of an earlier choice cannot overwrite the row and lamp of the present one.
            if (path == RomName() && kind == controller_->Choice().kind) RomFileChecked(ok, line);
          });

  theLoaderWindow = this;
  // Built last: its constructor paints the lamps through this window.
  controller_ = std::make_unique<LoadController>(*this, std::move(choice), std::move(stages));
  state_.UseController(*controller_);
  romFileField->setText(RomFileShown());
  romFileField->setToolTip(romFileField->text());
}

LoaderWindow::~LoaderWindow() {
  // Workers still inside a window change are let go first; then the
  // controller's own shutdown waits for them and frees the port.
  ui_.Close();
  if (controller_) controller_->Exit();
  controller_.reset();
  // A check still reading a file is waited for before the window goes.
  delete probe_;
  // Only the registered window clears the pointer, so the end of an older window would leave a
  // newer one's registration standing.
  if (theLoaderWindow == this) theLoaderWindow = nullptr;
}

// The switch has no default, which lets a compiler warn when a lamp is added to the enumeration
// without a case here. The null at the end covers values outside the enumeration, and PaintLamp
// paints nothing for it.
LampShape* LoaderWindow::LampFor(Lamp lamp) const {
  switch (lamp) {
    case Lamp::kConnected: return connectedLamp;
    case Lamp::kMonitorRunning: return monitorRunningLamp;
    case Lamp::kRomFileSelected: return romFileSelectedLamp;
    case Lamp::kFlashErased: return flashErasedLamp;
    case Lamp::kUploading: return uploadingLamp;
    case Lamp::kUploaded: return uploadedLamp;
  }
  return nullptr;
}

void LoaderWindow::OnStartClicked() { PressStart(false); }
void LoaderWindow::AutomaticStart() { PressStart(true); }

// The button and the automatic start both end here, and state_ decides whether the press counts. A
// refused press touches no widget. One that begins a load also wipes the report and summary of the
// load before it; other accepted presses leave those rows standing and only refresh the buttons.
void LoaderWindow::PressStart(bool automatic) {
  const LoaderWindowState::Press press = state_.PressStart(automatic);
  if (press == LoaderWindowState::Press::Refused) return;
  if (press == LoaderWindowState::Press::BeganLoad) {
    ShowReport(QString(), QString());
    summaryLabel->clear();
    summaryLabel->setToolTip(QString());
  }
  UpdateButtons();
}
void LoaderWindow::OnExitClicked() { controller_->Exit(); }
void LoaderWindow::OnClosed() { controller_->Exit(); }
void LoaderWindow::OnTick() { controller_->Tick(); }
void LoaderWindow::OnRestartClicked() {
  controller_->RestartReceiver();
  UpdateButtons();
}

void LoaderWindow::OnChangePortClicked() {
  // While the window is not idle the port must stay as it is, and without a port window there is
  // nothing to go back to, so the click then has no effect. This window is only hidden, not
  // destroyed: the port window's OK shows it again with its ROM file still chosen.
  if (!Idle() || !thePortWindow) return;
  hide();
  thePortWindow->Reopen();
}

void LoaderWindow::OnChooseRomFileClicked() {
  if (!Idle()) return;
  // Not the platform's own dialog: its loop of its own could not be driven
  // past, and the window keeps answering while it is open.
  auto* dialog = new QFileDialog(this, QStringLiteral("ROM file"), QFileInfo(RomFileShown()).absolutePath());
  // open() returns at once and the file arrives later through fileSelected, so the dialog has to
  // outlive this method and delete itself on closing. The window may no longer be idle when the
  // file arrives, which is why ChooseRomFile tests that again.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName("RomFileDialog");
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilters(kRomFileFilters);
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) { ChooseRomFile(file); });
  dialog->open();
}

// state_ holds the path as bytes in the file system's encoding. decodeName here and encodeName in
// ChooseRomFile must stay a pair, or names outside ASCII could be garbled on the way.
QString LoaderWindow::RomName() const { return QFile::decodeName(state_.RomName().c_str()); }

QString LoaderWindow::RomFileShown() const { return QFileInfo(RomName()).absoluteFilePath(); }

// Returns true only when the file was taken, and dropEvent accepts the drop on that answer. A path
// refused by state_ leaves the field, the saved setting and the last result untouched and is
// explained in the check row; a call while the window is busy is turned away without a word.
bool LoaderWindow::ChooseRomFile(const QString& path) {
  if (!Idle()) return false;
  if (!state_.TakeRomFile(QFile::encodeName(path).toStdString())) {
    romFileCheckLabel->setText(QString::fromStdString(texts::PathTooLong(path.toStdString())));
    romFileCheckLabel->setToolTip(romFileCheckLabel->text());
    return false;
  }
  romFileField->setText(RomFileShown());
  romFileField->setToolTip(romFileField->text());
  romFileField->setCursorPosition(romFileField->text().size());  // the file's own name is the part worth seeing
  if (settings_) RememberedChoice::SaveRomFile(*settings_, RomFileShown());
  ClearLastResult();
  // A hidden window is checked when the port window's OK shows it, for the
  // kind chosen there.
  if (isVisible()) CheckRomFile();
  return true;
}

void LoaderWindow::ChoiceChanged() {
  // The old result goes only when TakeChoice asks for it, but the check is requested either way: a
  // file chosen while this window was hidden has not been checked yet.
  if (state_.TakeChoice()) ClearLastResult();
  CheckRomFile();
}

void LoaderWindow::ClearLastResult() {
  // When state_ answers false the rows stay as they are, so a hint standing in the summary row is
  // not wiped by choosing another file.
  if (!state_.ForgetLastResult()) return;
  if (!statusText->toPlainText().isEmpty()) statusText->setPlainText(QString());
  ShowReport(QString(), QString());
  summaryLabel->clear();
  summaryLabel->setToolTip(QString());
}

// BeginCheck may decline, and then neither the row nor the probe is touched. Otherwise the row
// shows the waiting text at once, and the verdict follows later through the probe's checked
// signal, which leads to RomFileChecked.
void LoaderWindow::CheckRomFile() {
  if (!state_.BeginCheck()) return;
  romFileCheckLabel->setText(QString::fromLatin1(texts::kChecking));
  romFileCheckLabel->setToolTip(QString());
  const LoadChoice choice = controller_->Choice();
  probe_->Check(RomName(), choice.kind, choice.flashRange);
  // Comes after Check, because the hint depends on probe_->Pending() and should take the check
  // just requested into account.
  ShowHint();
}

void LoaderWindow::RomFileChecked(bool ok, const QString& line) {
  romFileCheckLabel->setText(line);
  romFileCheckLabel->setToolTip(line);
  // The lamp tells whether the file passed.
  state_.Checked(ok);
  ShowHint();
}

// The summary row is shared by hints, the running transfer figures and the counts at the end of a
// load. When state_ has no hint to give, the row therefore keeps its text rather than being
// cleared.
void LoaderWindow::ShowHint() {
  const std::optional<std::string> hint = state_.Hint(probe_->Pending());
  if (!hint) return;
  const QString text = QString::fromStdString(*hint);
  summaryLabel->setText(text);
  summaryLabel->setToolTip(text);
}

bool LoaderWindow::Idle() const { return state_.Idle(); }

void LoaderWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Accepting the drag only allows a drop to follow. The drop goes through ChooseRomFile, which
  // tests Idle again, since a load may have begun while the file was held over the window.
  if (Idle() && !DraggedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void LoaderWindow::dropEvent(QDropEvent* event) {
  const QString file = DraggedFile(event->mimeData());
  if (!file.isEmpty() && ChooseRomFile(file)) event->acceptProposedAction();
}

void LoaderWindow::ShowPortName(const QString& name) {
  portNameLabel->setText(name);
  const int wanted = portNameLabel->sizeHint().width();
  // The label grows with a long device name but keeps at least the 40 pixels it was laid out with:
  // a name that needs 95 gets 95, one that needs 31 gets 40.
  portNameLabel->resize(std::max(40, wanted), portNameLabel->height());
}

void LoaderWindow::SetStatus(const std::string& text) {
  // The text is converted into the closure's own copy, so the change does not depend on the
  // caller's string. The repaint is immediate rather than scheduled, so the text appears even if
  // the interface thread is slow to return to its event loop.
  ui_.Run([this, t = QString::fromStdString(text)] {
    statusText->setPlainText(t);
    statusText->viewport()->repaint();
  });
}

// Expects to run on the interface thread, since it paints at once; SetLamp and SetLampFailed see
// to that by calling it inside ui_.Run.
void LoaderWindow::PaintLamp(Lamp lamp, LampColour colour) {
  if (LampShape* shape = LampFor(lamp)) {
    shape->setBrushColor(LampQColour(colour));
    shape->repaint();
  }
}

void LoaderWindow::SetLamp(Lamp lamp, bool on) {
  // The state changes inside Run together with the paint, so the colours follow the order in which
  // the calls are applied.
  ui_.Run([this, lamp, on] { PaintLamp(lamp, state_.SetLamp(lamp, on)); });
}

void LoaderWindow::SetLampFailed(Lamp lamp, bool failed) {
  ui_.Run([this, lamp, failed] { PaintLamp(lamp, state_.SetLampFailed(lamp, failed)); });
}

// A range of 0 to 0 is set as 0 to 1, which at position 0 is an empty bar; a range of 0 to 250 is
// set unchanged.
void LoaderWindow::SetProgressRange(int32_t min, int32_t max) {
  ui_.Run([this, min, max] {
    // An empty range (a ROM file without lines) would turn the bar into a busy
    // indicator; it is shown as an empty bar instead.
    progressBar->setRange(min, max > min ? max : min + 1);
    progressBar->repaint();
  });
}

void LoaderWindow::SetProgressPosition(int32_t position) {
  ui_.Run([this, position] {
    progressBar->setValue(position);
    progressBar->repaint();
  });
}

void LoaderWindow::SetProgressVisible(bool visible) {
  ui_.Run([this, visible] {
    progressBar->setVisible(visible);
    progressBar->setEnabled(true);
    // The panel is repainted rather than the bar, because hiding the bar uncovers a part of the
    // panel that must be drawn again.
    statusPanel->repaint();
  });
}

void LoaderWindow::SetTransferProgress(const TransferProgress& progress) {
  ui_.Run([this, progress] {
    summaryLabel->setText(QString::fromStdString(state_.Transfer(progress)));
    summaryLabel->setToolTip(summaryLabel->text());
    summaryLabel->repaint();
  });
}

void LoaderWindow::UpdateButtons() {
  // One call yields all four answers, so the buttons agree with each other. Exit is not among
  // them, so no state of a load greys it out.
  const LoaderButtons buttons = state_.Buttons();
  startButton->setEnabled(buttons.start);
  restartButton->setEnabled(buttons.restart);
  chooseRomFileButton->setEnabled(buttons.chooseRomFile);
  changePortButton->setEnabled(buttons.changePort);
  changePortButton->repaint();
  startButton->repaint();
  restartButton->repaint();
  chooseRomFileButton->repaint();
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
    if (enabled) restartButton->show();
    UpdateButtons();
  });
}

void LoaderWindow::BusyChanged() {
  // Busy() is read here rather than passed: a worker's release of the link
  // may be applied after the interface thread has started the next stage.
  ui_.Run([this] { UpdateButtons(); });
}

void LoaderWindow::LoadEnded(const LoadReport& report) {
  // The report is captured by value, so the rows are filled from a copy that belongs to the
  // closure and not from the caller's object.
  ui_.Run([this, report] {
    const LoadEndRows rows = state_.Ended(report);
    const QString cause = QString::fromStdString(rows.cause);
    ShowReport(QString::fromStdString(rows.flash), cause);
    if (rows.romFile) {
      // The Start's own check refused the file: its row says so too.
      romFileCheckLabel->setText(cause);
      romFileCheckLabel->setToolTip(cause);
    }
    // Without counts the summary row keeps what it already shows.
    if (!rows.counts) return;
    const QString text = QString::fromStdString(*rows.counts);
    summaryLabel->setText(text);
    summaryLabel->setToolTip(text);
  });
}

void LoaderWindow::ShowReport(const QString& flash, const QString& cause) {
  // The tool tips carry the whole text where the rows do not hold it.
  flashStateLabel->setText(flash);
  flashStateLabel->setToolTip(flash);
  failureCauseLabel->setText(cause);
  failureCauseLabel->setToolTip(cause);
  reportPanel->repaint();
}

void LoaderWindow::SetTickTimerEnabled(bool enabled) {
  ui_.Run([this, enabled] {
    if (enabled) {
      tickTimer->start();
    } else {
      tickTimer->stop();
    }
  });
}

void LoaderWindow::ShowFatalError() {
  ui_.Run([this] {
    // Only Continue is left: a Start behind the window would load again.
    state_.SetFatal();
    // Must follow SetFatal, because the buttons are worked out from state_. It also stands outside
    // the test below, so the buttons change even when there is no fatal window to show.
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
    // Closed before the port window is told, so that a further call arriving while that window
    // closes returns at the test above instead of closing it twice.
    ui_.Close();
    if (thePortWindow) thePortWindow->close();
  };
  if (QThread::currentThread() == thread()) {
    close();
  } else if (!ui_.Closed()) {
    // The closure tests Closed() once more when it runs, as another call may have come first while
    // this one was queued. Qt discards the queued call if this window is destroyed before then.
    QMetaObject::invokeMethod(this, close, Qt::QueuedConnection);
  }
}

void LoaderWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // Leads to the controller's Exit, just as the Exit button does, so both ways out share one
  // shutdown.
  OnClosed();
}

void LoaderWindow::showEvent(QShowEvent* event) {
  // A spontaneous show comes from the window system, for example on restoring a minimised window;
  // centring then would move a window the operator had placed. A show after Change port is the
  // program's own and does centre it again.
  if (!event->spontaneous()) CentreOnScreen(this);
  QWidget::showEvent(event);
}

}  // namespace vadra
