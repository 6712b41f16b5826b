#include "vadra/gui/fatal_window.h"

#include <QResizeEvent>
#include <QShowEvent>
#include <QTextOption>

#include "vadra/gui/port_window.h"
#include "vadra/gui/form_look.h"

namespace vadra {

FatalWindow* theFatalWindow = nullptr;

namespace {
// The outer size is 307 by 178 on a sizeable frame of 4-pixel borders under a
// 19-pixel caption: a client area of 299 by 151, which the memo spans.
constexpr int kClientWidth = 299;
constexpr int kClientHeight = 151;
constexpr int kMemoHeight = 97;
}  // namespace

FatalWindow::FatalWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("FatalWindow");
  setWindowTitle(QString());
  setFont(FormFont(11));
  resize(kClientWidth, kClientHeight);
  // Nothing behind it may be pressed: the target wants its power cycled first.
  setWindowModality(Qt::ApplicationModal);

  Memo1 = new QTextEdit(this);
  PlaceControl(Memo1, "Memo1", 0, 0, kClientWidth, kMemoHeight);
  Memo1->setAcceptRichText(false);
  // A message to read, not to edit.
  Memo1->setReadOnly(true);
  Memo1->document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter));
  // The text widget keeps lines apart by LF alone; the CR of each line end
  // would show as a stray character.
  Memo1->setPlainText(QString::fromLatin1(kFatalErrorText).remove(QLatin1Char('\r')));

  Button1 = new QPushButton(QStringLiteral("Continue"), this);
  PlaceControl(Button1, "Button1", 96, 112, 97, 33);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

  setTabOrder(Memo1, Button1);
  theFatalWindow = this;
}

FatalWindow::~FatalWindow() {
  if (theFatalWindow == this) theFatalWindow = nullptr;
}

void FatalWindow::Button1Click() {
  if (thePortWindow) thePortWindow->close();
}

void FatalWindow::resizeEvent(QResizeEvent* event) {
  // Aligned to the top edge: the memo follows the window's width.
  Memo1->setGeometry(0, 0, event->size().width(), kMemoHeight);
}

void FatalWindow::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) CentreOnScreen(this);
  QWidget::showEvent(event);
}

}  // namespace vadra
