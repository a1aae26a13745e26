// A picture of NarvoGen's window, for its tests and the documentation's picture
// (scripts/screenshot-narvogen.sh). Linked only into narvogen_screenshots, which is the
// program's own main built with this hook; the installed NarvoGen carries none of it.
//
// NARVOGEN_SCREENSHOT names the PNG file: the window is drawn, saved and closed. Without it the
// window stays open as in the program.
#include "fMainForm.h"

#include <QString>
#include <QTimer>

#include <cstdlib>
#include <iostream>

namespace narvo {

void ScheduleScreenshot(TMainForm& Form, int& rc) {
  const char* shot = std::getenv("NARVOGEN_SCREENSHOT");
  if (!shot || !shot[0]) {
    return;
  }
  const QString file = QString::fromLocal8Bit(shot);
  QTimer::singleShot(200, &Form, [&Form, &rc, file] {
    if (!Form.grab().save(file, "PNG")) {
      std::cerr << "NarvoGen: cannot save the picture to " << file.toStdString() << "\n";
      rc = 1;
    }
    Form.close();
  });
}

} // namespace narvo
