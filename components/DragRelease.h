#pragma once
// The button release a drag takes from the text field it started in.
//
// A drag out of a QTextEdit or QPlainTextEdit starts from the field's mouse
// move and runs its own loop, which takes the release of the button: the
// field never hears that the button went up. Where the pointer had left the
// field's visible part as the drag started, the field's scrolling-while-
// selecting timer keeps running after the drop and hands the field a move
// "with the left button down" every 100 ms: the first one starts the same
// drag again, with no button down, and that drag holds the pointer until
// Escape (each Escape followed by the next such drag while the pointer is
// outside the field). `DragReleaseGuard`, put on the application by
// `ProgramApplication`, notes which text field's viewport took a left press;
// when that field gets a timer event while the left button is up and it
// never heard the release, the guard hands it the release first, at a point
// outside its text (no link under it), keeping the selection and caret as
// the drag left them. The release stops that timer and ends the field's
// press, so nothing starts a drag once the button is up.
class QCoreApplication;

void GuardDragReleases(QCoreApplication* app);
