// Window changes from workers: run on the interface thread, waited for, and
// never able to hold a worker once the windows close.
#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

#include "vadra/gui/ui_call.h"

using vadra::UiCall;

class UiCallTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void runsAtOnceOnTheInterfaceThread() {
    QObject context;
    UiCall ui(&context);
    bool ran = false;
    // No event loop turns here: a queued call would never come back.
    ui.Run([&] { ran = true; });
    QVERIFY(ran);
  }

  void workerWaitsForEachChangeInOrder() {
    QObject context;
    UiCall ui(&context);
    QThread* interface = QThread::currentThread();
    std::vector<int> applied;  // touched on the interface thread only
    std::atomic<bool> wrongThread{false};
    std::atomic<bool> outOfStep{false};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
      for (int i = 0; i < 50; ++i) {
        ui.Run([&, i] {
          if (QThread::currentThread() != interface) wrongThread = true;
          applied.push_back(i);
        });
        // The change has been applied before the worker's next step.
        if (applied.size() != static_cast<size_t>(i + 1)) outOfStep = true;
      }
      finished = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 10000);
    worker.join();
    QVERIFY(!wrongThread);
    QVERIFY(!outOfStep);
    QCOMPARE(applied.size(), size_t{50});
    for (int i = 0; i < 50; ++i) QCOMPARE(applied[static_cast<size_t>(i)], i);
  }

  void closeReleasesAWaitingWorker() {
    QObject context;
    UiCall ui(&context);
    std::atomic<bool> calling{false};
    bool ran = false;
    std::thread worker([&] {
      calling = true;
      ui.Run([&] { ran = true; });
    });
    while (!calling) QThread::yieldCurrentThread();
    // The interface thread stops serving changes; the worker must come back
    // whether it was already waiting or had yet to queue its change.
    ui.Close();
    worker.join();
    QCoreApplication::processEvents();
    QVERIFY(!ran);
    ui.Run([&] { ran = true; });
    QVERIFY(!ran);
  }

  void contextGoneDropsTheChange() {
    auto* context = new QObject;
    UiCall ui(context);
    delete context;
    bool ran = false;
    ui.Run([&] { ran = true; });
    QVERIFY(!ran);
  }
};

QTEST_GUILESS_MAIN(UiCallTest)
#include "ui_call_test.moc"
