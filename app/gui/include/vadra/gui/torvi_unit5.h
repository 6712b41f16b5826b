#pragma once
// The loader window: Start, Exit and Restart Receiver, the status line, the
// progress bar, the six stage lamps and, below them, why the last load failed
// and what the board's flash now holds. The load sequence itself lives in the
// controller; this window shows what it reports and forwards the handlers.
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>

#include "vadra/app/load_controller.h"
#include "vadra/app/load_stages.h"
#include "vadra/app/loader_view.h"
#include "vadra/gui/bevel_panel.h"
#include "vadra/gui/lamp_shape.h"
#include "vadra/gui/ui_call.h"
#include "vadra/target/target_session.h"

namespace vadra {

class TForm5 : public QWidget, public LoaderView {
  Q_OBJECT
 public:
  // `choice` is the session choice Start uses. The port window's OK replaces
  // the fields it has controls for; the rest (the port driver) stays as
  // given here.
  explicit TForm5(LoadStages stages = DefaultLoadStages(), SessionChoice choice = {},
                  QWidget* parent = nullptr);
  ~TForm5() override;

  // Controls, in the order of the form description.
  BevelPanel* Panel1;
  QGroupBox* GroupBox1;
  BevelPanel* Panel2;
  QTextEdit* Memo1;
  QProgressBar* ProgressBar1;
  QPushButton* Button1;
  QPushButton* Button4;
  BevelPanel* Panel3;
  LampShape* Shape1;
  QLabel* Label1;
  LampShape* Shape2;
  QLabel* Label2;
  LampShape* Shape3;
  QLabel* Label3;
  LampShape* Shape4;
  QLabel* Label4;
  LampShape* Shape5;
  QLabel* Label5;
  LampShape* Shape6;
  QLabel* Label6;
  QLabel* Label7;
  QTimer* Timer1;
  QPushButton* Button6;
  // Below the drawn layout, how the last load ended: Label8 says what the
  // board's flash now holds, Label9 the cause of a failure (empty after a
  // success). Both are cleared by a Start.
  BevelPanel* Panel4;
  QLabel* Label8;
  QLabel* Label9;

  LampShape* Shape(int n) const;
  LoadController& Controller() { return *controller_; }

  // Handlers, forwarded to the load sequence.
  void Button1Click();
  void Button4Click();
  void FormClose();
  void FormActivate() {}
  void Timer1Timer();
  void Button6Click();

  // The port window's choice, shown in Label7.
  void ShowPortName(const QString& name);
  // The port window's OK: with an argument text on the command line, the
  // first OK presses Start by itself (once).
  void AutomaticStart();

  // LoaderView; safe from any thread.
  void SetStatus(const std::string& text) override;
  void SetLamp(int lamp, bool on) override;
  void SetProgressRange(int32_t min, int32_t max) override;
  void SetProgressPosition(int32_t position) override;
  void SetProgressVisible(bool visible) override;
  void SetStartEnabled(bool enabled) override;
  void SetRestartEnabled(bool enabled) override;
  void BusyChanged() override;
  void SetTimer1Enabled(bool enabled) override;
  void ShowFatalError() override;
  void CloseProgram() override;
  void LoadEnded(const LoadReport& report) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void PressStart(bool automatic);
  void ShowReport(const QString& flash, const QString& cause);
  // Start and Restart Receiver look usable only when a press would act: as
  // the controller last set them and while no stage owns the link.
  void UpdateButtons();

  UiCall ui_;
  // As the controller last set them; interface thread only.
  bool startEnabled_ = true;
  bool restartEnabled_ = false;
  std::unique_ptr<LoadController> controller_;
};

extern TForm5* Form5;

}  // namespace vadra
