// Pictures of NarvoTester's window, for its tests and the documentation's pictures
// (scripts/screenshot-narvotester.sh). Linked only into narvotester_screenshots, which is the
// program's own main built with this hook; the installed NarvoTester carries none of it.
//
// NARVOTESTER_SCREENSHOT names a file prefix. With NARVOTESTER_SCREENSHOT_TEST naming a test
// file, the test is loaded (reading its WSDL) and run first. The "Parameters" page goes to
// <prefix>-parameters.png, the "Results" page to <prefix>-results.png, and the "Load" page to
// <prefix>-load.png, after a load run when the test file has load options ([Load]); then the
// window closes.
#include "fLoadPage.h"
#include "fMainForm.h"
#include "platform/IniFiles.h"
#include "uLoadTestFile.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTabWidget>
#include <QTimer>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

namespace narvo {

void ScheduleScreenshots(TForm1& Form, int& rc) {
  const char* prefix = std::getenv("NARVOTESTER_SCREENSHOT");
  if (!prefix || !prefix[0]) {
    return;
  }
  const QString base = QString::fromLocal8Bit(prefix);
  const char* test = std::getenv("NARVOTESTER_SCREENSHOT_TEST");
  const std::string testFile = test ? test : "";
  QTimer::singleShot(200, &Form, [&Form, &rc, base, testFile] {
    auto save = [&](const char* Page) {
      if (!Form.grab().save(base + "-" + Page + ".png", "PNG")) {
        std::cerr << "NarvoTester: cannot save the picture " << base.toStdString() << "-" << Page
                  << ".png\n";
        rc = 1;
      }
    };
    try {
      if (!testFile.empty()) {
        Form.cbReloadAllInfo->setChecked(true);
        Form.LoadTest(testFile);
      }
      Form.PageControl1->setCurrentIndex(0);
      save("parameters");
      if (!testFile.empty()) {
        Form.bExecuteClick();
      }
      Form.PageControl1->setCurrentIndex(1);
      save("results");
      Form.PageControl1->setCurrentIndex(2);
      if (!testFile.empty() &&
          TIniFile(testFile, TIniReadLimits::None).SectionExists(LoadSection)) {
        Form.TabLoad->bLoadStartClick();
        // The page polls the run from the event loop; a minute is far more than a picture's
        // run needs.
        QElapsedTimer waited;
        waited.start();
        QEventLoop loop;
        QTimer poll;
        poll.callOnTimeout([&] {
          if (!Form.TabLoad->Running() || waited.elapsed() > 60000) {
            loop.quit();
          }
        });
        poll.start(50);
        loop.exec();
        Form.TabLoad->StopAndWait();
        QCoreApplication::processEvents(); // the plots lay out their new axes
      }
      save("load");
    } catch (const std::exception& e) {
      std::cerr << "NarvoTester: " << e.what() << "\n";
      rc = 1;
    }
    Form.close();
  });
}

} // namespace narvo
