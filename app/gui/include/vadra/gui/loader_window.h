#pragma once
// The loader window: Start, Exit and Restart Receiver, the status line, the
// progress bar, the six stage lamps and, below them, why the last load failed
// and what the board's flash now holds. The load sequence itself lives in the
// controller; this window shows what it reports and forwards the handlers.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>

#include "vadra/app/load_controller.h"
#include "vadra/app/load_stages.h"
#include "vadra/app/loader_view.h"
#include "vadra/look/loader_window_state.h"
#include "vadra/gui/bevel_panel.h"
#include "vadra/gui/lamp_shape.h"
#include "vadra/gui/rom_file_probe.h"
#include "vadra/gui/ui_call.h"
#include "vadra/app/load_choice.h"

namespace vadra {

class LoaderWindow : public QWidget, public LoaderView {
  Q_OBJECT
 public:
  // `choice` is the session choice Start uses. The port window's OK replaces
  // the fields it has controls for; the rest (the port driver) stays as
  // given here.
  explicit LoaderWindow(LoadStages stages = DefaultLoadStages(), LoadChoice choice = {},
                  QWidget* parent = nullptr);
  ~LoaderWindow() override;

  // Controls, in the order of the form description.
  BevelPanel* mainPanel;
  QGroupBox* statusGroup;
  BevelPanel* statusPanel;
  QTextEdit* statusText;
  QProgressBar* progressBar;
  QPushButton* startButton;
  QPushButton* exitButton;
  BevelPanel* lampPanel;
  LampShape* connectedLamp;
  QLabel* connectedLabel;
  LampShape* monitorRunningLamp;
  QLabel* monitorRunningLabel;
  LampShape* romFileSelectedLamp;
  QLabel* romFileSelectedLabel;
  LampShape* flashErasedLamp;
  QLabel* flashErasedLabel;
  LampShape* uploadingLamp;
  QLabel* uploadingLabel;
  LampShape* uploadedLamp;
  QLabel* uploadedLabel;
  QLabel* portNameLabel;
  QTimer* tickTimer;
  QPushButton* restartButton;
  // Beside Start: back to the port window for another port or kind, while
  // no stage owns the link.
  QPushButton* changePortButton;
  // Below the drawn layout, how the last load ended: flashStateLabel says
  // what the board's flash now holds, failureCauseLabel the cause of a
  // failure (empty after a success). Both are cleared by a Start.
  BevelPanel* reportPanel;
  QLabel* flashStateLabel;
  QLabel* failureCauseLabel;
  // Between the drawn layout and the report rows: the ROM file the next Start
  // loads (romFileField, read-only), its chooser (chooseRomFileButton) and
  // what its check found (romFileCheckLabel). summaryLabel, at the top of the
  // report rows, gives the bytes programmed under the bar, or what Start will
  // do before it is pressed.
  BevelPanel* romFilePanel;
  QLabel* romFileLabel;
  QLineEdit* romFileField;
  QPushButton* chooseRomFileButton;
  QLabel* romFileCheckLabel;
  QLabel* summaryLabel;

  // The lamp that shows `lamp`.
  LampShape* LampFor(Lamp lamp) const;
  LoadController& Controller() { return *controller_; }

  // Handlers, forwarded to the load sequence.
  void OnStartClicked();
  void OnExitClicked();
  void OnClosed();
  void OnTick();
  void OnRestartClicked();
  // Change port...: hides this window and shows the port window, whose OK
  // brings it back.
  void OnChangePortClicked();
  // Choose... : a file dialog for the ROM file.
  void OnChooseRomFileClicked();

  // Takes `path` as the ROM file of the next Start (the chooser, a drop, the
  // remembered one) and checks it. False, with the reason in
  // romFileCheckLabel, while a stage owns the link or for a path the
  // controller cannot take.
  bool ChooseRomFile(const QString& path);
  // The file the next Start loads, as shown in romFileField.
  QString RomFileShown() const;
  // The ROM file's check has not answered yet.
  bool RomFileCheckPending() const { return probe_->Pending(); }
  // Where a chosen ROM file is remembered; null: nowhere.
  void UseSettings(QSettings* settings) { settings_ = settings; }
  // The port window's OK replaced the choice: the hint and the ROM file's
  // check (which depends on the kind) follow it, and a new board empties
  // what the last load ended with.
  void ChoiceChanged();

  // The port window's choice, shown in portNameLabel.
  void ShowPortName(const QString& name);
  // The port window's OK: with an argument text on the command line, the
  // first OK presses Start by itself (once).
  void AutomaticStart();

  // LoaderView; safe from any thread.
  void SetStatus(const std::string& text) override;
  void SetLamp(Lamp lamp, bool on) override;
  void SetLampFailed(Lamp lamp, bool failed) override;
  void SetProgressRange(int32_t min, int32_t max) override;
  void SetProgressPosition(int32_t position) override;
  void SetProgressVisible(bool visible) override;
  void SetTransferProgress(const TransferProgress& progress) override;
  void SetStartEnabled(bool enabled) override;
  void SetRestartEnabled(bool enabled) override;
  void BusyChanged() override;
  void SetTickTimerEnabled(bool enabled) override;
  void ShowFatalError() override;
  void CloseProgram() override;
  void LoadEnded(const LoadReport& report) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void PressStart(bool automatic);
  void ShowReport(const QString& flash, const QString& cause);
  // A new ROM file or port: the status line, the report rows, the bar and
  // the red lamp of the last load are emptied (its numbers give way to the
  // hint).
  void ClearLastResult();
  void PaintLamp(Lamp lamp, LampColour colour);
  // Start and Restart Receiver look usable only when a press would act: as
  // the controller last set them and while no stage owns the link.
  void UpdateButtons();
  void CheckRomFile();
  void RomFileChecked(bool ok, const QString& line);
  // summaryLabel before a Start: what Start will do with the choice and the file.
  void ShowHint();
  bool Idle() const;
  // The ROM file as given to the controller.
  QString RomName() const;

  UiCall ui_;
  // What the buttons and rows take; interface thread only.
  LoaderWindowState state_;
  QSettings* settings_ = nullptr;
  RomFileProbe* probe_;
  std::unique_ptr<LoadController> controller_;
};

extern LoaderWindow* theLoaderWindow;

}  // namespace vadra
