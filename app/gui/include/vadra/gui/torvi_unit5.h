#pragma once
// The loader window: Start, Exit and Restart Receiver, the status line, the
// progress bar and the six stage lamps. The load sequence itself lives in the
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

  // LoaderView; safe from any thread.
  void SetStatus(const std::string& text) override;
  void SetLamp(int lamp, bool on) override;
  void SetProgressRange(int32_t min, int32_t max) override;
  void SetProgressPosition(int32_t position) override;
  void SetProgressVisible(bool visible) override;
  void SetStartEnabled(bool enabled) override;
  void SetRestartEnabled(bool enabled) override;
  void SetTimer1Enabled(bool enabled) override;
  void ShowFatalError() override;
  void CloseProgram() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  UiCall ui_;
  std::unique_ptr<LoadController> controller_;
};

extern TForm5* Form5;

}  // namespace vadra
