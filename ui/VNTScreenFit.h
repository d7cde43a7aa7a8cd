#pragma once
// A window never larger than the screen it opens on: its size and place, designed,
// laid out or restored, are brought into the screen's available area.
#include <QRect>

class QWidget;

namespace vnt {

// The rectangle `want` (top-left of the frame, size of the contents) shrunk and
// moved into `area`, the frame's extra size `frame` counted in.
QRect FitRectToArea(const QRect &want, const QRect &area, const QSize &frame = {});

// Fits a top-level window to the available area of its screen. A window whose
// laid-out minimum is larger than the area gives way to it, so its buttons stay in reach.
void FitToScreen(QWidget *window);

} // namespace vnt

namespace vnt {

// Fits the window each time it is shown, and once more when the window system
// frames it only after the show (the frame's size is not known before): the
// frame too then lies inside the screen. Every window of the program passes it:
// the forms' own show step, the main window, and every dialog and message box
// the prompter opens. Installed once per window however often it is called.
void KeepOnScreen(QWidget *window);

} // namespace vnt
